#include "scanner/file_scanner.h"

#include <algorithm>
#include <optional>

#include "base/assertion.h"
#include "scanner/page_warmer.h"
#include "scanner/stream_scan.h"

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
  const uint64_t limit = std::min(context->maxSize, kMaxReadWhole);
  const platform::ReadOutcome outcome = file->Read(limit, &context->buffer, &error);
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
      result = Skipped(path, TooLargeReason(limit));
      break;
    case platform::ReadOutcome::kFailed:
      result = Failed(path, "cannot read the file: " + error);
      break;
  }
  // A file read beyond the usual size gives its memory back.
  context->buffer.Trim(kReadAtMost);
  return result;
}

// Reads the opened file in pieces of the context's buffer and feeds each to
// the engine (and, with --show-matches, to the finder) as it comes. Its
// bytes are searched whole; its archives, if any, cannot be looked inside,
// and its record says so instead of calling it clean.
FileResult FeedAndScan(const std::string& path, platform::MappedFile* file, ScanContext* context) {
  const uint64_t size = file->size();
  MatchFinder* const matches = context->matches;
  if (matches != nullptr && !matches->Begin()) {
    return Failed(path, "out of memory while finding the signatures that matched", size);
  }
  context->engine.Begin();
  platform::ReadBuffer& buffer = context->buffer;
  buffer.Clear();
  if (buffer.capacity() < kReadAtMost && !buffer.Reserve(kReadAtMost)) {
    return Failed(path, "out of memory", size);
  }
  uint64_t fed = 0;
  std::string error;
  // Never past the size it had when opened, as a mapping would see it.
  while (fed < size) {
    const std::span<uint8_t> room = buffer.spare();
    const auto want = static_cast<size_t>(std::min<uint64_t>(room.size(), size - fed));
    size_t count = 0;
    if (!file->ReadSome(room.data(), want, &count, &error)) {
      return Failed(path, "cannot read the file: " + error, size);
    }
    if (count == 0) return Failed(path, "the file became shorter while it was being read", size);
    const std::span<const uint8_t> piece(room.data(), count);
    if (!context->engine.Feed(piece)) break;  // Finish reports the failure
    if (matches != nullptr) matches->Feed(piece);
    fed += count;
  }
  return FinishFed(path, size, context);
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
    // A 32-bit process seldom finds room for a large file twice over.
    constexpr bool kWideAddresses = sizeof(void*) >= 8;
    if (file->size() > kMaxMemberLength || !kWideAddresses) {
      return FeedAndScan(path, file, context);
    }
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

// Reads the item's stream as it is scanned, up to the --max-filesize limit.
FileResult ScanOpenedStream(const SourceItem& item, ScanContext* context) {
  enum class Stop { kNone, kTooLarge, kFailed, kInterrupted };
  Stop stop = Stop::kNone;
  std::string error;
  uint64_t total = 0;
  const StreamReader read = [&](std::span<uint8_t> room) -> int64_t {
    size_t count = 0;
    switch (item.stream->Read(room, &count, &error)) {
      case platform::StreamStatus::kOk:
        break;
      case platform::StreamStatus::kEnd:
        return 0;
      case platform::StreamStatus::kInterrupted:
        stop = Stop::kInterrupted;
        return -1;
      default:
        stop = Stop::kFailed;
        return -1;
    }
    total += count;
    if (total > context->maxSize) {
      stop = Stop::kTooLarge;
      return -1;
    }
    return static_cast<int64_t>(count);
  };
  FileResult result = ScanStream(item.path, read, context);
  switch (stop) {
    case Stop::kTooLarge:
      return Skipped(item.path, TooLargeReason(context->maxSize));
    case Stop::kFailed:
      return Failed(item.path, error);
    case Stop::kInterrupted:
      return Failed(item.path, "interrupted");
    case Stop::kNone:
      break;
  }
  return result;
}

}  // namespace

std::string TooLargeReason(uint64_t limit) {
  if (limit < kMaxReadWhole) {
    return "larger than " + std::to_string(limit) + " bytes, the --max-filesize limit";
  }
  return "larger than " + std::to_string(kMaxReadWhole) +
         " bytes, the most read whole from a stream or a file of unknown size";
}

FileResult FinishFed(const std::string& path, uint64_t size, ScanContext* context,
                     bool mayHoldArchive) {
  FileResult result = FinishFeeding(path, size, context->engine, context->matches);
  if (mayHoldArchive && LooksInsideArchives(context->archives) &&
      result.status != FileStatus::kError) {
    result.archive = ArchiveOutcome{
        "", FileStatus::kSkipped, "archives not looked inside: too large to hold in memory whole"};
  }
  return result;
}

FileResult FinishFeeding(const std::string& path, uint64_t size, EngineHandle& engine,
                         MatchFinder* matches) {
  FileResult result{path, size, FileStatus::kClean, {}, {}, std::nullopt, {}};
  if (!engine.Finish(&result.detections)) {
    return Failed(path, "out of memory while collecting the detections", size);
  }
  if (result.detections.empty()) return result;
  result.status = FileStatus::kDetected;
  if (matches != nullptr && !matches->Finish(&result.detections)) {
    return Failed(path, "the signatures that matched could not be found again", size);
  }
  return result;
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
  if (item.kind == SourceItem::Kind::kFile) return ScanFile(item, context);
  if (item.kind == SourceItem::Kind::kStream) return ScanOpenedStream(item, context);
  VORBASK_ASSERT(item.kind == SourceItem::Kind::kData);
  return ScanBlock(item.path, item.data.bytes(), context);
}

FileResult ScanBlock(const std::string& path, std::span<const uint8_t> bytes,
                     ScanContext* context) {
  if (auto verdict = SizeVerdict(path, bytes.size(), context->maxSize)) return *verdict;
  return ScanWhole(path, bytes, *context);
}

}  // namespace vorbask::tool
