// UTF-8 paths, and whole-file reads for the tests. Paths are UTF-8
// on every platform (converted to the system's wide form on Windows).
#ifndef VORBASK_PLATFORM_FILES_H_
#define VORBASK_PLATFORM_FILES_H_

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vorbask::platform {

// Whether the system takes file names that differ only in the case of
// ASCII letters for one name.
#if defined(_WIN32)
inline constexpr bool kFileNamesIgnoreCase = true;
#else
inline constexpr bool kFileNamesIgnoreCase = false;
#endif

// A UTF-8 path as a filesystem path.
std::filesystem::path PathFromUtf8(const std::string& utf8);
// A filesystem path as UTF-8.
std::string PathToUtf8(const std::filesystem::path& path);

// The whole file; nullopt with a one-line reason in *error otherwise.
std::optional<std::vector<uint8_t>> ReadWholeFile(const std::string& path, std::string* error);

}  // namespace vorbask::platform

#endif  // VORBASK_PLATFORM_FILES_H_
