// Walks the members of an archive held in memory, and of the archives inside
// those, without ever writing anything to disk: every member is unpacked into
// a buffer of its own and handed to a visitor, which scans it. What cannot be
// read (a limit reached, an encrypted member, an unsupported method, a
// damaged archive) is handed over as such, so that nothing goes unreported.
//
// Compressed bytes (gzip, xz... in any stack) give one member, named after
// the file ("a.tar.gz//a.tar"), that holds everything they decompress to;
// the archive inside it, if any, is walked too, its members named as the
// file's ("a.tar.gz//dir/b"). A zip's entries that only a local header
// shows are members like those its central directory lists.
//
// Conventions: a member's path is its archive's path, "//" and the member's
// name as the archive stores it (any bytes: never resolved, never used as a
// path on this system), e.g. "a.zip//dir/b.tar//c.exe". Members are numbered
// from 0 in the order they are met across the whole walk; every member met
// gets exactly one event, Member, MemberNotRead or a streamed member's
// BeginMember (then its FeedMember and EndMember), with its number.
//
// Memory: the members held at once while the walk goes inside them never
// pass kMostHeldBytes together (archive_limits.h); larger ones are streamed.
#ifndef VORBASK_ARCHIVE_ARCHIVE_WALKER_H_
#define VORBASK_ARCHIVE_ARCHIVE_WALKER_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "archive/archive_limits.h"

namespace vorbask::archive {

// Why something was not read, or not read to its end.
enum class Issue {
  kNone,
  kEmpty,             // a member of 0 bytes: nothing to scan
  kMemberTooLarge,    // a member over maxMemberBytes
  kFileLimit,         // maxFileBytes reached: the rest of the file is not read
  kRatio,             // the archive expands beyond maxRatio: the rest of it is not read
  kTooManyEntries,    // more than maxEntries: the rest of the archive is not read
  kTooDeep,           // an archive nested deeper than maxDepth: not opened
  kEncrypted,         // an encrypted member
  kEncryptedArchive,  // an archive whose listing itself is encrypted
  kUnsupported,       // a format variant or compression method that cannot be read
  kDamaged,           // damaged or truncated data
  kOutOfMemory,       // no buffer for the member
};

// kDamaged and kOutOfMemory are failures; the other issues are things
// passed over on purpose.
constexpr bool IsFailure(Issue issue) {
  return issue == Issue::kDamaged || issue == Issue::kOutOfMemory;
}

// A part of some bytes: [start, end).
struct ByteRange {
  uint64_t start = 0;
  uint64_t end = 0;
};

// How reading one archive ended.
struct ArchiveEnding {
  std::string format;          // "zip", "tar+gzip", "gzip" (a compressed single file)...
  Issue issue = Issue::kNone;  // kNone: read to its end
  std::string detail;          // the decoder's words for kDamaged and kUnsupported
};

class WalkVisitor {
 public:
  virtual ~WalkVisitor() = default;

  // Whether to read the member at path; the others are passed over without
  // an event. Every member by default.
  virtual bool Wants(std::string_view path) {
    static_cast<void>(path);
    return true;
  }
  // The bytes of member number index (1 byte or more), valid during the
  // call. warning is empty unless the data is damaged: either the decoder
  // delivered it whole and found it damaged (a checksum that does not
  // match), or it gave up partway and bytes are what came before the damage.
  // The walker then opens them in turn, in case they are an archive.
  // Returning false ends the whole walk at once, without further events.
  virtual bool Member(size_t index, std::string_view path, std::span<const uint8_t> bytes,
                      std::string_view warning) = 0;
  // The whole decompressed stream of a compressed file (1 byte or more),
  // given after the members of the archive inside it: only the ranges in
  // unsearched hold bytes that no member has handed over as its data
  // (headers, padding, what follows the end), so only they need a search.
  // Same warning and return value as Member; the walker opens nothing more.
  // By default the whole stream goes to Member.
  virtual bool StreamMember(size_t index, std::string_view path, std::span<const uint8_t> bytes,
                            std::span<const ByteRange> unsearched, std::string_view warning) {
    static_cast<void>(unsearched);
    return Member(index, path, bytes, warning);
  }
  // A member too large to hold with the members it lies in (see
  // kMostHeldBytes) comes in pieces as it unpacks instead of whole: Begin,
  // its bytes in order through Feed (1 byte or more each, valid during the
  // call), then End. issue kNone: the data is whole (detail, when not empty,
  // is a warning as for Member); kDamaged: cut short by the damage that
  // detail names; any other: the member turned out not readable after all
  // (a limit reached midway), as MemberNotRead says. lookedInside: false
  // when it may hold an archive that is not opened; true when it cannot
  // (neither its first MiB nor its end looks like an archive's) or when the
  // archive inside it is walked another way (a compressed stream's archive,
  // read again from the compressed bytes after End). Returning false ends
  // the walk as for Member.
  virtual bool BeginMember(size_t index, std::string_view path) = 0;
  virtual bool FeedMember(std::span<const uint8_t> piece) = 0;
  virtual bool EndMember(std::optional<uint64_t> size, Issue issue, std::string_view detail,
                         bool lookedInside) = 0;
  // Member number index was not scanned, for issue; size is its unpacked
  // size when known, detail the decoder's words when it has some.
  virtual void MemberNotRead(size_t index, std::string_view path, std::optional<uint64_t> size,
                             Issue issue, std::string_view detail) = 0;
  // An archive is done: the file itself (container empty) or the archive
  // that member number *container is. Called after its members' events, for
  // archives only.
  virtual void ArchiveEnd(std::optional<size_t> container, const ArchiveEnding& ending) = 0;
};

// Whether head, the first bytes of some data (its first MiB, or all of it
// when shorter), could start an archive or compressed data that a walk
// would open.
bool MayStartArchive(std::span<const uint8_t> head);

// Looks at data too large to walk, which comes in pieces, for the signs
// of an archive that a walk would open: its first MiB and its end (a zip's
// end record lies in its last 64 KiB). The first piece fed must hold the
// data's first MiB, when the data is that long.
class ArchiveSigns {
 public:
  void Feed(std::span<const uint8_t> piece);
  // False only when neither the first bytes nor the end look like an
  // archive's: data of which a walk would open nothing.
  bool MayHoldArchive() const;

 private:
  bool fed_ = false;
  bool mayStart_ = true;
  std::vector<uint8_t> tail_;
};

// Whether this build can look inside archives (it has libarchive). Without
// it WalkArchive reports nothing.
bool ArchiveSupportBuilt();

// Walks bytes, the content of the file shown as path, if they are an archive
// or a compressed file; nothing happens when they are neither.
void WalkArchive(std::span<const uint8_t> bytes, std::string_view path, const ArchiveLimits& limits,
                 WalkVisitor* visitor);

}  // namespace vorbask::archive

#endif  // VORBASK_ARCHIVE_ARCHIVE_WALKER_H_
