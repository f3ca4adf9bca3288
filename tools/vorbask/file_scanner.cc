/*
 * Turns one source item, either a named file or bytes held in memory, into a FileResult. A file is
 * opened, and only a regular one is mapped. Both kinds then pass the same size check, which skips
 * empty and oversized input, before one handle.Scan whose detections choose between clean and
 * detected. A failure to open, map or collect the detections gives a failed result instead.
 */
#include "tools/vorbask/file_scanner.h"

#include <cassert>
#include <optional>

#include "platform/mapped_file.h"

namespace vorbask::tool {
namespace {

FileResult ScanBytes(const std::string& path, std::span<const uint8_t> bytes,
                     const ModuleHandle& handle) {
  // Starts as clean with the byte count; only a nonempty detection list makes it detected.
  FileResult result{path, bytes.size(), FileStatus::kClean, {}, {}};
  if (!handle.Scan(bytes, &result.detections)) {
    // A Scan that returns false is reported as running out of memory, with the size kept.
    return Failed(path, "out of memory while collecting the detections", bytes.size());
  }
  if (!result.detections.empty()) result.status = FileStatus::kDetected;
  return result;
}

// Empty and oversized inputs are not scanned; nullopt for the others.
std::optional<FileResult> SizeVerdict(const std::string& path, uint64_t size) {
  if (size == 0) return Skipped(path, "empty file", 0);
  // A file of exactly kMaxScanLength bytes is still scanned. One byte more is skipped, and the
  // result keeps its size.
  if (size > kMaxScanLength) return Skipped(path, TooLargeReason(), size);
  return std::nullopt;
}

FileResult ScanFile(const SourceItem& item, const ModuleHandle& handle) {
  platform::MappedFile file;
  std::string error;
  if (!file.Open(item.file, &error)) return Failed(item.path, error);
  if (file.kind() == platform::FileKind::kDirectory) return Failed(item.path, "is a directory");
  // Devices, pipes and other non-regular kinds are skipped, while directories are failures.
  if (file.kind() != platform::FileKind::kRegular) return Skipped(item.path, "not a regular file");
  if (auto verdict = SizeVerdict(item.path, file.size())) return *verdict;
  if (!file.Map(&error)) return Failed(item.path, "cannot map the file: " + error, file.size());
  return ScanBytes(item.path, file.bytes(), handle);
}

}  // namespace

std::string TooLargeReason() {
  return "larger than " + std::to_string(kMaxScanLength) +
         " bytes, the largest file that can be scanned";
}

FileResult ScanItem(const SourceItem& item, const ModuleHandle& handle) {
  if (item.kind == SourceItem::Kind::kFile) return ScanFile(item, handle);
  // Any item that is not a file scans its own data, through the same size check.
  assert(item.kind == SourceItem::Kind::kData);
  if (auto verdict = SizeVerdict(item.path, item.data.size())) return *verdict;
  return ScanBytes(item.path, item.data, handle);
}

}  // namespace vorbask::tool
