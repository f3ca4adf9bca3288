/*
 * Converts between UTF-8 strings and filesystem paths by copying the bytes through std::u8string,
 * so the path library decodes them as UTF-8 rather than in the system code page. Also reads a
 * whole file through a stream opened on such a path.
 */
#include "platform/files.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

namespace vorbask::platform {

std::filesystem::path PathFromUtf8(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string PathToUtf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::optional<std::vector<uint8_t>> ReadWholeFile(const std::string& path, std::string* error) {
  std::ifstream in(PathFromUtf8(path), std::ios::binary);
  if (!in) {
    if (error != nullptr) *error = std::strerror(errno);
    return std::nullopt;
  }
  std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Reaching the end sets eof and fail, which are expected; only bad() marks a failed read.
  if (in.bad()) {
    if (error != nullptr) *error = "read error";
    return std::nullopt;
  }
  return data;
}

}  // namespace vorbask::platform
