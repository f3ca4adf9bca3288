// The walk, depth first in the order the archives store their members.
//
// For each archive: read the first header to learn whether the bytes are an
// archive at all; then, entry by entry, unpack each member that holds data
// into a buffer of its own (at most the member limit), hand it to the
// visitor, and open it in turn as an archive one level deeper. The buffer is
// released once everything inside the member has been walked.
//
// Every unpacked byte is counted as it arrives, against the limit for the
// whole file and against the expansion ratio of the archive being read, so a
// compression bomb is stopped while it expands: libarchive hands out data in
// blocks of its decoders' output (tens or hundreds of KiB), and the walk
// looks at the counts after every block. A member that is not scanned (too
// large, or not wanted) is passed over; where that means decompressing it,
// the walk reads and counts it like any other, so that passing over a bomb is
// bounded too. Only stored data (tar, cpio, ar, iso9660 without a
// compression filter) is skipped by moving a position.
//
// Entries without data of their own (directories, links, devices) produce no
// event: there is nothing in them to scan.
#include "archive/archive_walker.h"

#include <algorithm>

#include "archive/archive_reader.h"
#include "archive/member_buffer.h"
#include "archive/member_name.h"
#include "platform/thread_text.h"

namespace vorbask::archive {
namespace {

class Walker {
 public:
  Walker(const ArchiveLimits& limits, WalkVisitor* visitor) : limits_(limits), visitor_(visitor) {}

  void Archive(std::span<const uint8_t> bytes, std::string_view path, uint32_t depth,
               std::optional<size_t> container);

 private:
  enum class Stop { kNone, kVisitor, kFileLimit };

  // The archive being read, and what it has unpacked so far.
  struct Level {
    ArchiveReader* reader;
    std::string_view path;
    uint32_t depth;
    uint64_t size;  // of the archive itself
    uint64_t unpacked = 0;
    ArchiveEnding* ending;
  };

  // How reading a member's data ended.
  struct Unpacked {
    Issue issue = Issue::kNone;  // kNone: the data is whole
    std::string detail;          // the decoder's words, about issue or about whole data
    bool archiveDone = false;    // the rest of the archive is not to be read
  };

  void Entries(Level* level, ArchiveReader::Step step);
  // False when the rest of the archive is not to be read.
  bool Entry(Level* level, const std::string& path);
  // Hands whole data to the visitor and walks inside it; false when the
  // walk stops.
  bool Scan(Level* level, size_t index, const std::string& path, const MemberBuffer& buffer,
            const std::string& warning);
  Unpacked Unpack(Level* level, MemberBuffer* buffer);
  Unpacked AddBlock(Level* level, const ArchiveReader::Block& block, MemberBuffer* buffer);
  // Reads the rest of the entry's data without keeping it.
  Unpacked PassOver(Level* level);
  // Counts bytes unpacked by level; the limit that they break, if any.
  Issue Count(Level* level, uint64_t bytes);
  // Ends the level's archive for issue (set on its ending) unless it is
  // kNone; the value says whether it did.
  static bool EndsArchive(Level* level, const Unpacked& unpacked);

  const ArchiveLimits limits_;
  WalkVisitor* const visitor_;
  uint64_t fileUnpacked_ = 0;
  size_t nextIndex_ = 0;
  Stop stop_ = Stop::kNone;
};

void Walker::Archive(std::span<const uint8_t> bytes, std::string_view path, uint32_t depth,
                     std::optional<size_t> container) {
  ArchiveReader reader(bytes);
  if (!reader.opened()) return;
  const ArchiveReader::Step first = reader.Next();
  if (!reader.IsArchive(first)) return;
  ArchiveEnding ending{reader.FormatName(), Issue::kNone, {}};
  if (depth > limits_.maxDepth) {
    ending.issue = Issue::kTooDeep;
  } else {
    Level level{&reader, path, depth, bytes.size(), 0, &ending};
    Entries(&level, first);
  }
  if (stop_ == Stop::kVisitor) return;
  if (stop_ == Stop::kFileLimit) ending.issue = Issue::kFileLimit;
  visitor_->ArchiveEnd(container, ending);
}

void Walker::Entries(Level* level, ArchiveReader::Step step) {
  ArchiveReader& reader = *level->reader;
  uint64_t entries = 0;
  std::optional<uint64_t> resyncedAt;
  for (;; step = reader.Next()) {
    if (step == ArchiveReader::Step::kEnd) return;
    if (step == ArchiveReader::Step::kResync && resyncedAt != reader.Position()) {
      // The reader steps over the damage (a block at a time); the archive is
      // reported damaged even if it reads to its end afterwards. A reader
      // that stops moving forward is taken at its word that it cannot go on.
      resyncedAt = reader.Position();
      if (level->ending->issue == Issue::kNone) {
        *level->ending = {level->ending->format, Issue::kDamaged, reader.ErrorText()};
      }
      continue;
    }
    if (step == ArchiveReader::Step::kResync) step = ArchiveReader::Step::kFatal;
    if (step == ArchiveReader::Step::kFatal) {
      const Issue issue = reader.ErrorIssue();
      *level->ending = {level->ending->format,
                        issue == Issue::kEncrypted ? Issue::kEncryptedArchive : issue,
                        reader.ErrorText()};
      return;
    }
    if (++entries > limits_.maxEntries) {
      level->ending->issue = Issue::kTooManyEntries;
      return;
    }
    const std::string name = reader.IsSingleStream()
                                 ? SingleStreamName(level->path, reader.FilterCount())
                                 : reader.EntryName();
    const std::string path = MemberPath(level->path, name);
    if (step == ArchiveReader::Step::kEntryFailed) {
      visitor_->MemberNotRead(nextIndex_++, path, reader.EntrySize(), reader.ErrorIssue(),
                              reader.ErrorText());
      continue;
    }
    if (reader.EntryHoldsData() && !Entry(level, path)) return;
    if (stop_ != Stop::kNone || reader.IsSingleStream()) return;
  }
}

bool Walker::Entry(Level* level, const std::string& path) {
  ArchiveReader& reader = *level->reader;
  if (!visitor_->Wants(path)) return !EndsArchive(level, PassOver(level));
  const size_t index = nextIndex_++;
  const std::optional<uint64_t> size = reader.EntrySize();
  if (reader.EntryEncrypted()) {
    visitor_->MemberNotRead(index, path, size, Issue::kEncrypted, {});
    return true;
  }
  MemberBuffer buffer(static_cast<size_t>(limits_.maxMemberBytes));
  Unpacked unpacked;
  if (size && *size > buffer.limit()) {
    unpacked.issue = Issue::kMemberTooLarge;
  } else if (size && !buffer.Reserve(static_cast<size_t>(*size))) {
    unpacked.issue = Issue::kOutOfMemory;
  } else {
    unpacked = Unpack(level, &buffer);
  }
  if (unpacked.issue == Issue::kNone) return Scan(level, index, path, buffer, unpacked.detail);
  visitor_->MemberNotRead(index, path, size, unpacked.issue, unpacked.detail);
  // The rest of the member lies between it and the next one; a compressed
  // single file has no next one.
  if (!unpacked.archiveDone && !reader.IsSingleStream()) unpacked = PassOver(level);
  return !EndsArchive(level, unpacked);
}

bool Walker::Scan(Level* level, size_t index, const std::string& path, const MemberBuffer& buffer,
                  const std::string& warning) {
  if (buffer.size() == 0) {
    visitor_->MemberNotRead(index, path, 0, Issue::kEmpty, {});
    return true;
  }
  if (!visitor_->Member(index, path, buffer.bytes(), warning)) {
    stop_ = Stop::kVisitor;
    return false;
  }
  Archive(buffer.bytes(), path, level->depth + 1, index);
  return stop_ == Stop::kNone;
}

Walker::Unpacked Walker::Unpack(Level* level, MemberBuffer* buffer) {
  for (;;) {
    const ArchiveReader::Block block = level->reader->ReadBlock();
    switch (block.status) {
      case ArchiveReader::BlockStatus::kEnd:
        return {};
      case ArchiveReader::BlockStatus::kFailed:
      case ArchiveReader::BlockStatus::kFatal:
        return {level->reader->ErrorIssue(), level->reader->ErrorText(),
                block.status == ArchiveReader::BlockStatus::kFatal};
      case ArchiveReader::BlockStatus::kData:
      case ArchiveReader::BlockStatus::kWarning:
        break;
    }
    if (Unpacked added = AddBlock(level, block, buffer); added.issue != Issue::kNone) {
      return added;
    }
    // A warning without data comes at the end (a bad checksum): the data is
    // whole, and suspect.
    if (block.status == ArchiveReader::BlockStatus::kWarning && block.data.empty()) {
      return {Issue::kNone, level->reader->ErrorText(), false};
    }
  }
}

Walker::Unpacked Walker::AddBlock(Level* level, const ArchiveReader::Block& block,
                                  MemberBuffer* buffer) {
  if (block.data.empty() && block.offset <= buffer->size()) return {};
  if (block.offset < buffer->size()) {
    return {Issue::kDamaged, "data blocks out of order", true};
  }
  // Sparse entries leave holes between blocks: they read as zeros.
  const uint64_t end = block.offset + block.data.size();
  if (const Issue issue = Count(level, end - buffer->size()); issue != Issue::kNone) {
    return {issue, {}, true};
  }
  if (end > buffer->limit()) return {Issue::kMemberTooLarge, {}, false};
  if (!buffer->Reserve(static_cast<size_t>(end))) return {Issue::kOutOfMemory, {}, false};
  buffer->AppendZeros(static_cast<size_t>(block.offset - buffer->size()));
  buffer->Append(block.data);
  return {};
}

Walker::Unpacked Walker::PassOver(Level* level) {
  ArchiveReader& reader = *level->reader;
  if (reader.SkipsWithoutUnpacking()) {
    reader.SkipData();
    return {};
  }
  uint64_t position = 0;
  for (;;) {
    const ArchiveReader::Block block = reader.ReadBlock();
    if (block.status == ArchiveReader::BlockStatus::kEnd) return {};
    if (block.status == ArchiveReader::BlockStatus::kFailed) return {};
    if (block.status == ArchiveReader::BlockStatus::kFatal) {
      return {reader.ErrorIssue(), reader.ErrorText(), true};
    }
    const uint64_t end = std::max(position, block.offset + block.data.size());
    if (const Issue issue = Count(level, end - position); issue != Issue::kNone) {
      return {issue, {}, true};
    }
    position = end;
    if (block.status == ArchiveReader::BlockStatus::kWarning && block.data.empty()) return {};
  }
}

Issue Walker::Count(Level* level, uint64_t bytes) {
  fileUnpacked_ += bytes;
  level->unpacked += bytes;
  if (fileUnpacked_ > limits_.maxFileBytes) {
    stop_ = Stop::kFileLimit;
    return Issue::kFileLimit;
  }
  const uint64_t allowed =
      level->size > UINT64_MAX / limits_.maxRatio ? UINT64_MAX : level->size * limits_.maxRatio;
  return level->unpacked > std::max(allowed, kRatioAllowanceBytes) ? Issue::kRatio : Issue::kNone;
}

bool Walker::EndsArchive(Level* level, const Unpacked& unpacked) {
  if (!unpacked.archiveDone) return false;
  if (level->ending->issue == Issue::kNone) {
    level->ending->issue = unpacked.issue;
    level->ending->detail = unpacked.detail;
  }
  return true;
}

}  // namespace

bool ArchiveSupportBuilt() { return true; }

void WalkArchive(std::span<const uint8_t> bytes, std::string_view path, const ArchiveLimits& limits,
                 WalkVisitor* visitor) {
  if (bytes.empty()) return;
  // Member names come through the C library's text conversions.
  const platform::ThreadUtf8TextScope utf8;
  Walker walker(limits, visitor);
  walker.Archive(bytes, path, 1, std::nullopt);
}

}  // namespace vorbask::archive
