// What `vorbask scan` learnt about one file.
#ifndef VORBASK_TOOLS_SCAN_RESULT_H_
#define VORBASK_TOOLS_SCAN_RESULT_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vorbask::tool {

struct Detection {
  std::string name;  // UTF-8; empty for a rule without a name
  int level = 0;     // 1 certain, 2 probable
};

enum class FileStatus {
  kClean,     // scanned whole, nothing found
  kDetected,  // scanned whole, detections found
  kSkipped,   // not scanned, on purpose (reason says why)
  kError,     // could not be read or scanned (reason says why)
};

struct FileResult {
  std::string path;  // as shown to the user, UTF-8
  std::optional<uint64_t> size;
  FileStatus status = FileStatus::kError;
  std::vector<Detection> detections;
  std::string reason;  // for kSkipped and kError
};

inline FileResult Skipped(std::string path, std::string reason,
                          std::optional<uint64_t> size = std::nullopt) {
  return {std::move(path), size, FileStatus::kSkipped, {}, std::move(reason)};
}

inline FileResult Failed(std::string path, std::string reason,
                         std::optional<uint64_t> size = std::nullopt) {
  return {std::move(path), size, FileStatus::kError, {}, std::move(reason)};
}

}  // namespace vorbask::tool

#endif  // VORBASK_TOOLS_SCAN_RESULT_H_
