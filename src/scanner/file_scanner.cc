#include "scanner/file_scanner.h"

#include <algorithm>
#include <optional>

#include "base/assertion.h"
#include "scanner/page_warmer.h"

namespace vorbask::tool {
namespace {

// Empty and oversized inputs are not scanned; nullopt for the others.
std::optional<FileResult> SizeVerdict(const std::string& path, uint64_t size, uint64_t maxSize) {
  if (size == 0) return Skipped(path, kEmptyReason, 0);
  if (size > maxSize) return Skipped(path, TooLargeReason(maxSize), size);
  return std::nullopt;
}

// The bytes' own result, then that of the members inside them.
FileResult ScanWhole(const std::string& path, std::span<const uint8_t> bytes,
                     const ScanContext& context) {
  FileResult result = ScanBytes(path, bytes, context.engine, context.matches);
  if (result.status != FileStatus::kError) {
    ScanMembers(bytes, context.engine, context.archives, context.matches, &result);
  }
  return result;
}

// Reads the opened file into the context's buffer and scans what was read.
FileResult ReadAndScan(const std::string& path, platform::MappedFile* file, ScanContext* context) {
  std::string error;
  const platform::ReadOutcome outcome = file->Read(context->maxSize, &context->buffer, &error);
  const std::span<const uint8_t> bytes = context->buffer.bytes();
  FileResult result;
  switch (outcome) {
    case platform::ReadOutcome::kRead:
      if (auto verdict = SizeVerdict(path, bytes.size(), context->maxSize)) {
        result = std::move(*verdict);
      } else {
        result = ScanWhole(path, bytes, *context);
      }
      break;
    case platform::ReadOutcome::kTooLarge:
      result = Skipped(path, TooLargeReason(context->maxSize));
      break;
    case platform::ReadOutcome::kFailed:
      result = Failed(path, "cannot read the file: " + error);
      break;
  }
  // A file read beyond the usual size gives its memory back.
  context->buffer.Trim(kReadAtMost);
  return result;
}

// Maps the opened file and scans it where it lies; with spare processors,
// helpers touch its pages ahead of the search (the page tables are then
// filled as they touch, not up front on this thread). A file that cannot be
// mapped (or whose mapping cannot be guarded) is read. A file that becomes
// shorter while it is scanned, or whose pages cannot be read, is an error.
FileResult MapAndScan(const std::string& path, platform::MappedFile* file, ScanContext* context) {
  using PageTables = platform::MappedFile::PageTables;
  const CoreLoan loan(context->spareCores, kMostPageWarmers);
  std::string error;
  if (!file->Map(&error, loan.count() > 0 ? PageTables::kOnFirstTouch : PageTables::kFillNow)) {
    return ReadAndScan(path, file, context);
  }
  PageWarmer warmer(file->bytes(), loan.count());
  FileResult result = ScanWhole(path, file->bytes(), *context);
  warmer.Stop();
  // Bytes that changed under the scan give no verdict, whatever was found.
  if (!file->MappedBytesIntact(&error)) return Failed(path, error, file->size());
  return result;
}

FileResult ScanFile(const SourceItem& item, ScanContext* context) {
  platform::MappedFile file;
  std::string error;
  if (!file.Open(item.file, &error)) return Failed(item.path, error);
  if (file.kind() == platform::FileKind::kDirectory) return Failed(item.path, "is a directory");
  if (file.kind() != platform::FileKind::kRegular) return Skipped(item.path, "not a regular file");
  const uint64_t size = file.size();
  if (size > context->maxSize) return Skipped(item.path, TooLargeReason(context->maxSize), size);
  if (size <= kReadAtMost) return ReadAndScan(item.path, &file, context);
  return MapAndScan(item.path, &file, context);
}

}  // namespace

std::string TooLargeReason(uint64_t limit) {
  if (limit < kMaxScanLength) {
    return "larger than " + std::to_string(limit) + " bytes, the --max-filesize limit";
  }
  return "larger than " + std::to_string(kMaxScanLength) +
         " bytes, the largest file that can be scanned";
}

FileResult ScanBytes(const std::string& path, std::span<const uint8_t> bytes, EngineHandle& engine,
                     MatchFinder* matches) {
  FileResult result{path, bytes.size(), FileStatus::kClean, {}, {}, std::nullopt, {}};
  if (!engine.Scan(bytes, &result.detections)) {
    return Failed(path, "out of memory while collecting the detections", bytes.size());
  }
  if (result.detections.empty()) return result;
  result.status = FileStatus::kDetected;
  if (matches != nullptr && !matches->Describe(bytes, &result.detections)) {
    return Failed(path, "the signatures that matched could not be found again", bytes.size());
  }
  return result;
}

FileResult ScanItem(const SourceItem& item, ScanContext* context) {
  VORBASK_ASSERT(context->maxSize <= kMaxScanLength);
  if (item.kind == SourceItem::Kind::kFile) return ScanFile(item, context);
  VORBASK_ASSERT(item.kind == SourceItem::Kind::kData);
  return ScanBlock(item.path, item.data.bytes(), context);
}

FileResult ScanBlock(const std::string& path, std::span<const uint8_t> bytes,
                     ScanContext* context) {
  VORBASK_ASSERT(context->maxSize <= kMaxScanLength);
  if (auto verdict = SizeVerdict(path, bytes.size(), context->maxSize)) return *verdict;
  return ScanWhole(path, bytes, *context);
}

}  // namespace vorbask::tool
