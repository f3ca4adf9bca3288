// What `vorbask scan` learnt about one file.
#ifndef VORBASK_SCANNER_SCAN_RESULT_H_
#define VORBASK_SCANNER_SCAN_RESULT_H_

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vorbask::tool {

// A signature found in a file, that a detected rule refers to
// (--show-matches).
struct SignatureMatch {
  uint32_t id = 0;
  std::string name;     // the name its source gave it (the names file), or ""
  std::string label;    // as text lines show it: sig ID "PATTERN" and its flags
  std::string pattern;  // as rule source writes it: "text" or {hex bytes}
  uint64_t count = 0;   // occurrences, in either form
  uint64_t firstOffset = 0;
  bool firstUtf16 = false;  // the first occurrence is of the UTF-16 form
};

struct Detection {
  std::string name;                     // UTF-8; empty for a rule without a name
  int level = 0;                        // 1 certain, 2 probable
  std::vector<SignatureMatch> matches;  // with --show-matches
};

enum class FileStatus {
  kClean,     // scanned whole, nothing found
  kDetected,  // scanned whole, detections found
  kSkipped,   // not scanned, on purpose (reason says why)
  kError,     // could not be read or scanned (reason says why)
};

// How looking inside an archive ended: kClean when it was read to its end,
// kSkipped or kError (with the reason) when the rest of it was not read.
struct ArchiveOutcome {
  std::string format;  // "zip", "tar+gzip", "gzip"...
  FileStatus status = FileStatus::kClean;
  std::string reason;
};

// The result of one file or of one member inside it: its own bytes, and,
// when it is an archive, how reading it ended.
struct FileResult {
  std::string path;  // as shown to the user, UTF-8; "outer//member" for a member
  std::optional<uint64_t> size;
  FileStatus status = FileStatus::kError;
  std::vector<Detection> detections;
  // Why, for kSkipped and kError; for kDetected, the damage of data that
  // was searched as far as it could be unpacked (empty when it was whole).
  std::string reason;
  std::optional<ArchiveOutcome> archive;
  // The file's members, at every depth, in the order met (a file's result
  // only; the members' own lists stay empty).
  std::vector<FileResult> members;
};

// The verdict on one file or member alone: its own bytes and, for an
// archive, how reading it ended (whichever weighs more, as below).
FileStatus OwnStatus(const FileResult& result);

// The verdict on a file with everything inside it: kDetected when anything
// in it was detected, else kError when anything could not be read, else
// kSkipped when anything was passed over, else kClean.
FileStatus OverallStatus(const FileResult& file);

// What keeps the results from saying "searched whole", detections aside:
// kError when any of them (own bytes or archive) could not be read, else
// kSkipped when any was passed over, else kClean.
FileStatus Unsearched(std::span<const FileResult> results);

inline FileResult Skipped(std::string path, std::string reason,
                          std::optional<uint64_t> size = std::nullopt) {
  return {std::move(path), size, FileStatus::kSkipped, {}, std::move(reason), std::nullopt, {}};
}

inline FileResult Failed(std::string path, std::string reason,
                         std::optional<uint64_t> size = std::nullopt) {
  return {std::move(path), size, FileStatus::kError, {}, std::move(reason), std::nullopt, {}};
}

}  // namespace vorbask::tool

#endif  // VORBASK_SCANNER_SCAN_RESULT_H_
