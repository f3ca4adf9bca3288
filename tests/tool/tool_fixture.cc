/*
 * Small helpers the tool tests share: substring search, reading a whole file (empty on failure),
 * writing text into a temporary folder, appending argument lists, and listing a folder's entry
 * names in sorted order.
 */
#include "tool/tool_fixture.h"

#include <algorithm>

#include "platform/files.h"

namespace vorbask::testing {

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

Bytes Read(const std::string& path) {
  std::string error;
  // The error text is dropped: a file that cannot be read and an empty file both come back as no
  // bytes.
  return platform::ReadWholeFile(path, &error).value_or(Bytes());
}

std::string WriteText(const TempDir& dir, const std::string& name, const std::string& text) {
  return dir.Write(name, Bytes(text.begin(), text.end()));
}

std::vector<std::string> Args(std::vector<std::string> first,
                              const std::vector<std::string>& more) {
  first.insert(first.end(), more.begin(), more.end());
  return first;
}

std::vector<std::string> Names(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(platform::PathToUtf8(entry.path().filename()));
  }
  // directory_iterator gives no particular order; sorting lets two listings be compared for
  // equality.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace vorbask::testing
