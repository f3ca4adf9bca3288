// The walk, depth first in the order the archives store their members.
//
// For each archive: read the first header to learn whether the bytes are an
// archive at all; then, entry by entry, unpack each member that holds data
// into a buffer of its own, hand it to the visitor, and open it in turn as an
// archive one level deeper. The buffer is released once everything inside
// the member has been walked.
//
// The buffers held at once (a member's, and those of the members and
// streams it lies in) never pass kMostHeldBytes together: a member whose
// data outgrows what is left is handed to the visitor in pieces from then
// on (what the buffer holds first, then each block as libarchive gives it),
// so that it is searched whole without being held, and it is not opened.
// A compressed stream that outgrows it is searched the same way, and the
// archive inside it is then walked as it streams out of the compressed
// bytes a second time.
//
// Every byte is accounted for:
// - Compressed bytes (gzip, xz... stacked in any order) are decompressed
//   whole into one member, named after the file, which is searched as it
//   is; then the archive inside it, if any, is walked from that buffer, its
//   members named as members of the file ("a.tar.gz//a.tar" holds it all,
//   "a.tar.gz//dir/x" is one member). An archive's end marker therefore
//   never hides what follows it, and a stream is decompressed only once.
//   When the stream is larger than a member may be, it is reported as not
//   searched and the archive inside is walked as it streams out instead;
//   when it is only too large to hold, it is searched in pieces first.
// - The bytes of every archive are searched as they are stored (as the file
//   or as the member that holds it), so what lies between entries or after
//   the end is searched; what no search can reach there is compressed data
//   without a header, and a zip's entries that have a local header but no
//   place in its central directory: those are read from their local
//   headers and reported like any member.
// - Data that a decoder gives up on halfway is handed over as far as it
//   came, with the damage as a warning; what cannot be read at all, or only
//   beyond a limit, is reported as not read.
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
#include <array>
#include <vector>

#include "archive/archive_reader.h"
#include "archive/member_buffer.h"
#include "archive/member_name.h"
#include "archive/stream_salvage.h"
#include "archive/zip_layout.h"
#include "base/assertion.h"
#include "platform/thread_text.h"

namespace vorbask::archive {
namespace {

// Limits stop reading on purpose; what was read before one is not handed
// over, since the member is reported as not read.
bool IsLimit(Issue issue) {
  return issue == Issue::kMemberTooLarge || issue == Issue::kFileLimit || issue == Issue::kRatio ||
         issue == Issue::kTooManyEntries;
}

// Whether bytes read as an archive up to its end or through two entries:
// what a format guessed from two bytes must show before it is taken for an
// archive (its data is stored, so the file's own search has seen it all).
bool HoldsTwoEntries(std::span<const uint8_t> bytes) {
  ArchiveReader reader(bytes);
  if (!reader.opened()) return false;
  for (int entries = 0; entries < 2; ++entries) {
    const ArchiveReader::Step step = reader.Next();
    if (step == ArchiveReader::Step::kEnd) return true;
    if (step != ArchiveReader::Step::kEntry) return false;
    reader.SkipData();
  }
  return true;
}

// What a streamed member must show of itself to be taken for no archive:
// libarchive's formats are told by their first bytes (a self-extracting
// program's archive within its first MiB), except a zip read by its
// central directory, whose end record lies in the last 64 KiB and the
// record's 22 bytes.
constexpr size_t kProbeBytes = size_t{1} << 20;
constexpr size_t kZipEndBytes = (size_t{64} << 10) + 22;

}  // namespace

bool MayStartArchive(std::span<const uint8_t> prefix) {
  if (prefix.size() < kProbeBytes) return true;
  if (StartsWithStrongMagic(prefix)) return true;
  ArchiveReader reader(prefix);
  if (!reader.opened()) return !reader.openError().empty();
  const ArchiveReader::Step first = reader.Next();
  return reader.FilterCount() > 0 || reader.IsArchive(first);
}

namespace {

// Keeps at least the last kZipEndBytes bytes of what has been kept and
// then piece, and at most twice as many: the front is dropped only once
// that much has gathered, so that small pieces cost no move of the whole.
void KeepTail(std::span<const uint8_t> piece, std::vector<uint8_t>* tail) {
  if (piece.size() >= kZipEndBytes) {
    tail->assign(piece.end() - kZipEndBytes, piece.end());
    return;
  }
  tail->insert(tail->end(), piece.begin(), piece.end());
  if (tail->size() > 2 * kZipEndBytes) {
    tail->erase(tail->begin(), tail->end() - static_cast<ptrdiff_t>(kZipEndBytes));
  }
}

// The ranges of [0, size) outside every range in covered.
std::vector<ByteRange> Uncovered(std::vector<ByteRange> covered, uint64_t size) {
  std::sort(covered.begin(), covered.end(),
            [](const ByteRange& a, const ByteRange& b) { return a.start < b.start; });
  std::vector<ByteRange> gaps;
  uint64_t at = 0;
  for (const ByteRange& range : covered) {
    if (range.start > at) gaps.push_back({at, range.start});
    at = std::max(at, range.end);
  }
  if (at < size) gaps.push_back({at, size});
  return gaps;
}

// Bytes of members held in memory while the walk goes inside them, counted
// for as long as an object lives.
class Holding {
 public:
  Holding(uint64_t* held, uint64_t bytes) : held_(held), bytes_(bytes) { *held_ += bytes_; }
  ~Holding() { *held_ -= bytes_; }
  Holding(const Holding&) = delete;
  Holding& operator=(const Holding&) = delete;

 private:
  uint64_t* const held_;
  const uint64_t bytes_;
};

class Walker {
 public:
  Walker(const ArchiveLimits& limits, WalkVisitor* visitor) : limits_(limits), visitor_(visitor) {}

  void Archive(std::span<const uint8_t> bytes, std::string_view path, uint32_t depth,
               std::optional<size_t> container);

 private:
  enum class Stop { kNone, kVisitor, kFileLimit };

  using Step = ArchiveReader::Step;

  // The archive being read, and what it has unpacked so far.
  struct Level {
    ArchiveReader* reader;
    std::span<const uint8_t> bytes;  // of the archive itself
    std::string_view path;
    uint32_t depth;
    ArchiveEnding* ending;
    uint64_t unpacked = 0;
    uint64_t entries = 0;
    // When set: the ranges of bytes that members searched took as their
    // data, and those of the member being read.
    std::vector<ByteRange>* covered = nullptr;
    std::vector<ByteRange> pending = {};
  };

  // Where a member's data goes as it unpacks: into its buffer while it fits,
  // then (streaming) to the visitor in pieces; nothing goes to the visitor
  // for a member that it does not want.
  struct Sink {
    Sink(size_t limit, std::string name, std::optional<size_t> number, bool wants)
        : buffer(limit), path(std::move(name)), index(number), wanted(wants) {}
    MemberBuffer buffer;
    const std::string path;
    std::optional<size_t> index;  // given when streaming starts, if not before
    const bool wanted;
    bool streaming = false;
    uint64_t size = 0;  // bytes unpacked so far
    // Streaming: whether its first bytes could be an archive's, and its
    // last bytes so far (where a zip's directory would end).
    bool mayStartArchive = true;
    std::vector<uint8_t> tail;
  };

  // How reading a member's data ended.
  struct Unpacked {
    Issue issue = Issue::kNone;  // kNone: the data is whole
    std::string detail;          // the decoder's words, about issue or about whole data
    bool archiveDone = false;    // the rest of the archive is not to be read
  };

  // The archive that reader has opened on bytes, from its first step.
  void Format(ArchiveReader* reader, Step first, std::span<const uint8_t> bytes,
              std::string_view path, uint32_t depth, ArchiveEnding* ending,
              std::vector<ByteRange>* covered = nullptr);
  // Compressed bytes: their whole output as one member, then the archive
  // inside it. archives is the reader that found the compression.
  void Stream(ArchiveReader* archives, Step first, std::span<const uint8_t> bytes,
              std::string_view path, uint32_t depth, std::optional<size_t> container);
  // Bytes that a filter recognised but could not even start to decode.
  void Unopened(std::span<const uint8_t> bytes, std::string_view path, uint32_t depth,
                std::optional<size_t> container, const std::string& error);
  // Decodes the outer layer of a damaged stream of filters layers as far as
  // it goes: a single layer replaces what the decoder gave when it is more;
  // the outer layer of several is a member of its own, walked in turn.
  void Salvage(Level* level, int filters, MemberBuffer* buffer);
  // The decompressed stream (whole, cut short or not read, as unpacked says)
  // as the member called name, then the archive inside it.
  void Deliver(Level* level, const std::string& name, const MemberBuffer& buffer,
               const Unpacked& unpacked);
  // The archive inside a decompressed stream, walked as part of its file.
  // covered, when set, gets the ranges of the stream that members searched
  // took as their data (stored formats only). True when the stream is
  // itself compressed data instead, which is walked as a member.
  bool InsideStream(std::span<const uint8_t> stream, std::string_view path, uint32_t depth,
                    ArchiveEnding* ending, std::vector<ByteRange>* covered);
  // A compressed stream whose output was too large to hold: searched in
  // pieces (or not read at all, past the member limit), then the archive
  // inside walked from the compressed bytes.
  void LargeStream(ArchiveReader* archives, Step first, Level* level, Sink* sink, Unpacked unpacked,
                   std::optional<size_t> container);
  // Tells the visitor how the archive ended, unless the walk was stopped.
  void Close(std::optional<size_t> container, ArchiveEnding ending);
  // Compressed data after the end of the level's archive (stored formats
  // and zip, whose end is known), as a member of it.
  void AfterTheEnd(Level* level);
  void Entries(Level* level, Step step);
  // A zip's entries that only their local headers show.
  void UnlistedEntries(Level* level);
  // False when the rest of the archive is not to be read.
  bool Entry(Level* level, const std::string& path);
  // Hands whole data to the visitor and walks inside it; false when the
  // walk stops.
  bool Scan(Level* level, size_t index, const std::string& path, const MemberBuffer& buffer,
            const std::string& warning);
  Unpacked Unpack(Level* level, Sink* sink);
  // Hands what the sink's buffer holds to the visitor, and the rest of the
  // member from then on; false when the walk stops. next is the data about
  // to follow, looked at with the buffer's for an archive's start.
  bool StartStreaming(Sink* sink, std::span<const uint8_t> next);
  bool FeedPiece(Sink* sink, std::span<const uint8_t> piece);
  bool FeedZeros(Sink* sink, uint64_t count);
  // Tells the visitor how a streamed member ended; false when the walk stops.
  bool EndStreamed(Level* level, const Sink& sink, const Unpacked& unpacked,
                   std::optional<uint64_t> size, bool walkedInside);
  // (The visitor hears that it was looked inside when it was walked another
  // way, or when it cannot hold an archive: neither its first bytes nor its
  // last look like one.)
  // What the member at path holds (whole, partial or nothing) after reading
  // ended in unpacked; false when the walk stops.
  bool Report(Level* level, size_t index, const std::string& path, const MemberBuffer& buffer,
              const Unpacked& unpacked, std::optional<uint64_t> size);
  Unpacked AddBlock(Level* level, const ArchiveReader::Block& block, Sink* sink);
  // Data that the reader handed out from the archive's own bytes (stored
  // data read from memory): a range that the member's search covers.
  static void NoteCovered(Level* level, std::span<const uint8_t> data);
  // The most that a new buffer may hold: the member limit, within what the
  // buffers held already leave of kMostHeldBytes.
  size_t HoldLimit() const;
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
  uint64_t held_ = 0;  // bytes of the buffers that the walk is inside
  size_t nextIndex_ = 0;
  Stop stop_ = Stop::kNone;
};

void Walker::Archive(std::span<const uint8_t> bytes, std::string_view path, uint32_t depth,
                     std::optional<size_t> container) {
  ArchiveReader reader(bytes);
  if (!reader.opened()) return Unopened(bytes, path, depth, container, reader.openError());
  const Step first = reader.Next();
  if (reader.FilterCount() > 0) return Stream(&reader, first, bytes, path, depth, container);
  if (!reader.IsArchive(first)) {
    // Compressed data by a magic number too long to be there by chance,
    // which no filter opened (too short to decode, such as a frame's
    // header alone): decoded here as far as it goes, and damaged.
    if (StartsWithStrongMagic(bytes)) {
      Unopened(bytes, path, depth, container, "compressed data that cannot be decoded");
    }
    return;
  }
  if (reader.WeakGuess() && !HoldsTwoEntries(bytes)) return;
  ArchiveEnding ending{reader.FormatName(), Issue::kNone, {}};
  Format(&reader, first, bytes, path, depth, &ending);
  Close(container, std::move(ending));
}

void Walker::Format(ArchiveReader* reader, Step first, std::span<const uint8_t> bytes,
                    std::string_view path, uint32_t depth, ArchiveEnding* ending,
                    std::vector<ByteRange>* covered) {
  if (depth > limits_.maxDepth) {
    ending->issue = Issue::kTooDeep;
    return;
  }
  Level level{reader, bytes, path, depth, ending};
  level.covered = covered;
  Entries(&level, first);
  const Issue issue = ending->issue;
  if (reader->IsZip() && stop_ == Stop::kNone &&
      (issue == Issue::kNone || issue == Issue::kDamaged || issue == Issue::kUnsupported)) {
    UnlistedEntries(&level);
  }
  if (stop_ == Stop::kNone && ending->issue == Issue::kNone) AfterTheEnd(&level);
}

void Walker::AfterTheEnd(Level* level) {
  const ArchiveReader& reader = *level->reader;
  std::optional<uint64_t> end;
  if (reader.IsZip()) {
    end = ZipEnd(level->bytes);
  } else if (reader.SkipsWithoutUnpacking()) {
    end = reader.Position();
  }
  if (!end || *end >= level->bytes.size()) return;
  // Padding to a block's end (tar's 10 KiB) comes first.
  std::span<const uint8_t> rest = level->bytes.subspan(static_cast<size_t>(*end));
  const auto data = std::find_if(rest.begin(), rest.end(), [](uint8_t byte) { return byte != 0; });
  rest = rest.subspan(static_cast<size_t>(data - rest.begin()));
  if (!CompressionNamed(rest) || StartsWithWeakMagicOnly(rest)) return;
  // The compressed bytes were searched as they lie with the archive's;
  // what they decode to is walked as a member's content.
  const auto offset = static_cast<uint64_t>(rest.data() - level->bytes.data());
  const std::string name = MemberPath(level->path, "after-end@" + std::to_string(offset));
  if (!visitor_->Wants(name)) return;
  const size_t index = nextIndex_++;
  if (!visitor_->Member(index, name, rest, {})) {
    stop_ = Stop::kVisitor;
    return;
  }
  Archive(rest, name, level->depth + 1, index);
}

void Walker::Stream(ArchiveReader* archives, Step first, std::span<const uint8_t> bytes,
                    std::string_view path, uint32_t depth, std::optional<size_t> container) {
  ArchiveReader stream(bytes, ArchiveReader::Reading::kStream);
  if (!stream.opened()) return Unopened(bytes, path, depth, container, stream.openError());
  ArchiveEnding ending{stream.FormatName(), Issue::kNone, {}};
  if (depth > limits_.maxDepth) {
    ending.issue = Issue::kTooDeep;
    return Close(container, std::move(ending));
  }
  Level level{&stream, bytes, path, depth, &ending};
  const bool opened = stream.Next() == Step::kEntry;
  const std::string name = MemberPath(path, SingleStreamName(path, stream.FilterCount()));
  Sink sink(HoldLimit(), name, std::nullopt, visitor_->Wants(name));
  Unpacked unpacked =
      opened ? Unpack(&level, &sink) : Unpacked{stream.ErrorIssue(), stream.ErrorText(), true};
  if (stop_ == Stop::kVisitor) return;
  // A short magic number without a valid header after it: plain bytes. A
  // valid header makes what fails after it damaged data, even when the
  // decoder dropped all it had decoded (as compress's does on bytes after
  // its stream), and whatever filters lie inside it.
  if (unpacked.issue != Issue::kNone && sink.size == 0 && StartsWithWeakMagicOnly(bytes)) {
    return;
  }
  if (sink.streaming || unpacked.issue == Issue::kMemberTooLarge) {
    return LargeStream(archives, first, &level, &sink, std::move(unpacked), container);
  }
  MemberBuffer& buffer = sink.buffer;
  // libarchive's gzip filter skips each member's trailer unread (a member
  // cut short and followed by bytes that happen to decode reads as whole),
  // and its uuencode filter takes text cut short for whole.
  if (unpacked.issue == Issue::kNone) {
    const std::vector<std::string> filters = stream.FilterNames();
    // Output that the filters made of every byte given, for the check to
    // take a whole single stream by its trailer alone.
    std::optional<std::span<const uint8_t>> wholeOutput;
    if (stream.InputConsumed() == bytes.size()) wholeOutput = buffer.bytes();
    // The check's own buffers (two at most) share what this one leaves.
    const size_t room = (HoldLimit() - buffer.size()) / 2;
    if (std::string damage = UncheckedDamage(bytes, filters, wholeOutput, room); !damage.empty()) {
      unpacked = {Issue::kDamaged, std::move(damage), true};
    }
  }
  if (!IsLimit(unpacked.issue) && unpacked.issue != Issue::kNone) {
    Salvage(&level, stream.FilterCount(), &buffer);
  }
  Deliver(&level, name, buffer, unpacked);
  Close(container, std::move(ending));
}

void Walker::LargeStream(ArchiveReader* archives, Step first, Level* level, Sink* sink,
                         Unpacked unpacked, std::optional<size_t> container) {
  sink->buffer.Release();
  ArchiveEnding& ending = *level->ending;
  const bool walkInside = archives->IsArchive(first) && !archives->IsSingleStream();
  if (unpacked.issue == Issue::kNone) {
    const std::vector<std::string> filters = level->reader->FilterNames();
    if (std::string damage = UncheckedDamage(level->bytes, filters, std::nullopt, HoldLimit() / 2);
        !damage.empty()) {
      unpacked = {Issue::kDamaged, std::move(damage), true};
    }
  }
  if (sink->streaming) {
    if (!EndStreamed(level, *sink, unpacked, std::nullopt, walkInside)) return;
  } else if (sink->wanted) {
    visitor_->MemberNotRead(nextIndex_++, sink->path, std::nullopt, unpacked.issue, {});
  }
  const bool tooLarge = unpacked.issue == Issue::kMemberTooLarge;
  if (unpacked.issue != Issue::kNone && !tooLarge) {
    ending.issue = unpacked.issue;
    ending.detail = unpacked.detail;
  }
  // The archive inside, as it streams out: its bytes are counted again as
  // they are.
  if (walkInside && stop_ == Stop::kNone &&
      (unpacked.issue == Issue::kNone || unpacked.issue == Issue::kDamaged || tooLarge)) {
    fileUnpacked_ -= level->unpacked;
    ending.format = archives->FormatName();
    Format(archives, first, level->bytes, level->path, level->depth, &ending);
  }
  Close(container, std::move(ending));
}

void Walker::Unopened(std::span<const uint8_t> bytes, std::string_view path, uint32_t depth,
                      std::optional<size_t> container, const std::string& error) {
  // Opening fails only when a filter recognised the bytes and could not
  // decode them; a two-byte magic number without a valid header after it is
  // recognised by chance.
  if (error.empty() || StartsWithWeakMagicOnly(bytes)) return;
  ArchiveEnding ending{
      std::string(CompressionNamed(bytes).value_or("compressed data")), Issue::kNone, {}};
  if (depth > limits_.maxDepth) {
    ending.issue = Issue::kTooDeep;
    return Close(container, std::move(ending));
  }
  Level level{nullptr, bytes, path, depth, &ending};
  MemberBuffer buffer(HoldLimit());
  Salvage(&level, 1, &buffer);
  Deliver(&level, MemberPath(path, SingleStreamName(path, 1)), buffer,
          {Issue::kDamaged, error, true});
  Close(container, std::move(ending));
}

void Walker::Salvage(Level* level, int filters, MemberBuffer* buffer) {
  // Held beside the buffer, and within what it leaves.
  MemberBuffer salvaged(std::min(buffer->limit(), HoldLimit() - buffer->size()));
  const std::optional<std::string> damage = DecodeLayer(level->bytes, &salvaged);
  if (!damage || salvaged.size() == 0) return;
  if (filters <= 1) {
    // The same layer, decoded further than libarchive's decoder delivered.
    if (salvaged.size() <= buffer->size()) return;
    const size_t more = salvaged.size() - buffer->size();
    if (Count(level, more) != Issue::kNone) return;
    buffer->Reserve(salvaged.size());
    buffer->Append(salvaged.bytes().subspan(buffer->size()));
    return;
  }
  // Layers in layers: the outer one, decoded as far as it goes, is a member
  // of its own, and the layers inside it are decoded (and salvaged) from it
  // as from any member; what libarchive delivered through every layer is
  // still the stream's member.
  const std::string name = MemberPath(level->path, SingleStreamName(level->path, 1));
  if (!visitor_->Wants(name)) return;
  const size_t index = nextIndex_++;
  if (const Issue issue = Count(level, salvaged.size()); issue != Issue::kNone) {
    return visitor_->MemberNotRead(index, name, std::nullopt, issue, {});
  }
  const Holding hold(&held_, buffer->size());
  Scan(level, index, name, salvaged, *damage);
}

void Walker::Deliver(Level* level, const std::string& name, const MemberBuffer& buffer,
                     const Unpacked& unpacked) {
  ArchiveEnding& ending = *level->ending;
  if (unpacked.issue != Issue::kNone) {
    ending.issue = unpacked.issue;
    ending.detail = unpacked.detail;
  }
  const bool wanted = visitor_->Wants(name);
  const bool searched =
      buffer.size() > 0 && !IsLimit(unpacked.issue) && unpacked.issue != Issue::kOutOfMemory;
  if (!searched) {
    const Issue issue = unpacked.issue == Issue::kNone ? Issue::kEmpty : unpacked.issue;
    if (wanted) visitor_->MemberNotRead(nextIndex_++, name, std::nullopt, issue, unpacked.detail);
    return;
  }
  // The archive inside first: the stream then needs searching only where
  // no member's data lay.
  std::vector<ByteRange> covered;
  const Holding hold(&held_, buffer.size());
  const bool compressed = InsideStream(buffer.bytes(), level->path, level->depth, level->ending,
                                       wanted ? &covered : nullptr);
  if (!wanted || stop_ == Stop::kVisitor) return;
  const std::vector<ByteRange> unsearched = Uncovered(std::move(covered), buffer.size());
  const size_t index = nextIndex_++;
  if (!visitor_->StreamMember(index, name, buffer.bytes(), unsearched, unpacked.detail)) {
    stop_ = Stop::kVisitor;
    return;
  }
  // Compressed data inside a stream that was salvaged layer by layer is
  // decoded as any member's.
  if (compressed) Archive(buffer.bytes(), name, level->depth + 1, index);
}

bool Walker::InsideStream(std::span<const uint8_t> stream, std::string_view path, uint32_t depth,
                          ArchiveEnding* ending, std::vector<ByteRange>* covered) {
  ArchiveReader reader(stream);
  // A filter that failed as it opened the bytes recognised them too.
  if (!reader.opened()) return !reader.openError().empty() && !StartsWithWeakMagicOnly(stream);
  const Step first = reader.Next();
  if (reader.FilterCount() > 0) return true;
  if (!reader.IsArchive(first)) return StartsWithStrongMagic(stream);
  if (reader.IsSingleStream()) return false;
  if (reader.WeakGuess() && !HoldsTwoEntries(stream)) return false;
  ArchiveEnding inner{reader.FormatName() + "+" + ending->format, Issue::kNone, {}};
  // Only a stored format's member data are spans of the stream itself.
  Format(&reader, first, stream, path, depth, &inner,
         reader.SkipsWithoutUnpacking() ? covered : nullptr);
  // The stream's own damage, if any, comes first: it is where the rest went.
  if (ending->issue != Issue::kNone) inner.issue = ending->issue, inner.detail = ending->detail;
  *ending = std::move(inner);
  return false;
}

void Walker::Close(std::optional<size_t> container, ArchiveEnding ending) {
  if (stop_ == Stop::kVisitor) return;
  if (stop_ == Stop::kFileLimit) ending.issue = Issue::kFileLimit;
  visitor_->ArchiveEnd(container, ending);
}

void Walker::Entries(Level* level, Step step) {
  ArchiveReader& reader = *level->reader;
  std::optional<uint64_t> resyncedAt;
  for (;; step = reader.Next()) {
    if (step == Step::kEnd) return;
    if (step == Step::kResync && resyncedAt != reader.Position()) {
      // The reader steps over the damage (a block at a time); the archive is
      // reported damaged even if it reads to its end afterwards. A reader
      // that stops moving forward is taken at its word that it cannot go on.
      resyncedAt = reader.Position();
      if (level->ending->issue == Issue::kNone) {
        *level->ending = {level->ending->format, Issue::kDamaged, reader.ErrorText()};
      }
      continue;
    }
    if (step == Step::kResync) step = Step::kFatal;
    if (step == Step::kFatal) {
      const Issue issue = reader.ErrorIssue();
      *level->ending = {level->ending->format,
                        issue == Issue::kEncrypted ? Issue::kEncryptedArchive : issue,
                        reader.ErrorText()};
      return;
    }
    if (++level->entries > limits_.maxEntries) {
      level->ending->issue = Issue::kTooManyEntries;
      return;
    }
    const std::string name = reader.IsSingleStream()
                                 ? SingleStreamName(level->path, reader.FilterCount())
                                 : reader.EntryName();
    const std::string path = MemberPath(level->path, name);
    if (step == Step::kEntryFailed) {
      visitor_->MemberNotRead(nextIndex_++, path, reader.EntrySize(), reader.ErrorIssue(),
                              reader.ErrorText());
      continue;
    }
    if (reader.EntryHoldsData() && !Entry(level, path)) return;
    if (stop_ != Stop::kNone || reader.IsSingleStream()) return;
  }
}

void Walker::UnlistedEntries(Level* level) {
  ArchiveReader* const listed = level->reader;
  for (const uint64_t offset : UnlistedLocalHeaders(level->bytes)) {
    ArchiveReader local(level->bytes.subspan(static_cast<size_t>(offset)),
                        ArchiveReader::Reading::kZipLocalEntry);
    // Bytes that only look like a header are searched where they are.
    if (!local.opened() || local.Next() != Step::kEntry || !local.EntryHoldsData()) continue;
    if (++level->entries > limits_.maxEntries) {
      level->ending->issue = Issue::kTooManyEntries;
      return;
    }
    level->reader = &local;
    const bool goOn = Entry(level, MemberPath(level->path, local.EntryName()));
    level->reader = listed;
    if (!goOn || stop_ != Stop::kNone) return;
  }
}

bool Walker::Entry(Level* level, const std::string& path) {
  ArchiveReader& reader = *level->reader;
  level->pending.clear();
  if (!visitor_->Wants(path)) return !EndsArchive(level, PassOver(level));
  const size_t index = nextIndex_++;
  const std::optional<uint64_t> size = reader.EntrySize();
  if (reader.EntryEncrypted()) {
    visitor_->MemberNotRead(index, path, size, Issue::kEncrypted, {});
    return true;
  }
  Sink sink(HoldLimit(), path, index, true);
  Unpacked unpacked;
  if (size && *size > limits_.maxMemberBytes) {
    unpacked.issue = Issue::kMemberTooLarge;
  } else if (size && *size <= sink.buffer.limit() &&
             !sink.buffer.Reserve(static_cast<size_t>(*size))) {
    unpacked.issue = Issue::kOutOfMemory;
  } else {
    unpacked = Unpack(level, &sink);
  }
  if (stop_ == Stop::kVisitor) return false;
  if (sink.streaming ? !EndStreamed(level, sink, unpacked, size, false)
                     : !Report(level, index, path, sink.buffer, unpacked, size)) {
    return false;
  }
  if (unpacked.issue == Issue::kNone) return true;
  // The rest of the member lies between it and the next one; a compressed
  // single file has no next one.
  if (!unpacked.archiveDone && !reader.IsSingleStream()) unpacked = PassOver(level);
  return !EndsArchive(level, unpacked);
}

bool Walker::Report(Level* level, size_t index, const std::string& path, const MemberBuffer& buffer,
                    const Unpacked& unpacked, std::optional<uint64_t> size) {
  if (unpacked.issue == Issue::kNone) return Scan(level, index, path, buffer, unpacked.detail);
  // Data cut short by damage is searched as far as it came.
  if (buffer.size() > 0 && !IsLimit(unpacked.issue) && unpacked.issue != Issue::kOutOfMemory) {
    return Scan(level, index, path, buffer, unpacked.detail);
  }
  visitor_->MemberNotRead(index, path, size, unpacked.issue, unpacked.detail);
  return true;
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
  if (level->covered != nullptr) {
    level->covered->insert(level->covered->end(), level->pending.begin(), level->pending.end());
  }
  const Holding hold(&held_, buffer.size());
  Archive(buffer.bytes(), path, level->depth + 1, index);
  return stop_ == Stop::kNone;
}

bool Walker::StartStreaming(Sink* sink, std::span<const uint8_t> next) {
  sink->streaming = true;
  if (!sink->wanted) {
    sink->buffer.Release();
    return true;
  }
  if (!sink->index) sink->index = nextIndex_++;
  sink->mayStartArchive = MayStartArchive(sink->buffer.size() == 0 ? next : sink->buffer.bytes());
  const bool goOn =
      visitor_->BeginMember(*sink->index, sink->path) && FeedPiece(sink, sink->buffer.bytes());
  sink->buffer.Release();
  if (!goOn) stop_ = Stop::kVisitor;
  return goOn;
}

bool Walker::FeedPiece(Sink* sink, std::span<const uint8_t> piece) {
  if (!sink->wanted || piece.empty()) return true;
  KeepTail(piece, &sink->tail);
  if (visitor_->FeedMember(piece)) return true;
  stop_ = Stop::kVisitor;
  return false;
}

bool Walker::FeedZeros(Sink* sink, uint64_t count) {
  static constexpr std::array<uint8_t, 64 * 1024> kZeros{};
  for (; count > 0;) {
    const auto piece = static_cast<size_t>(std::min<uint64_t>(count, kZeros.size()));
    if (!FeedPiece(sink, std::span(kZeros).first(piece))) return false;
    count -= piece;
  }
  return true;
}

bool Walker::EndStreamed(Level* level, const Sink& sink, const Unpacked& unpacked,
                         std::optional<uint64_t> size, bool walkedInside) {
  if (!sink.wanted) return true;
  const bool holdsNoArchive = !sink.mayStartArchive && !ZipEnd(sink.tail);
  if (!visitor_->EndMember(size, unpacked.issue, unpacked.detail, walkedInside || holdsNoArchive)) {
    stop_ = Stop::kVisitor;
    return false;
  }
  const bool searched = unpacked.issue == Issue::kNone || unpacked.issue == Issue::kDamaged;
  if (searched && level->covered != nullptr) {
    level->covered->insert(level->covered->end(), level->pending.begin(), level->pending.end());
  }
  return true;
}

Walker::Unpacked Walker::Unpack(Level* level, Sink* sink) {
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
    if (Unpacked added = AddBlock(level, block, sink);
        added.issue != Issue::kNone || stop_ == Stop::kVisitor) {
      return added;
    }
    // A warning without data comes at the end (a bad checksum): the data is
    // whole, and suspect.
    if (block.status == ArchiveReader::BlockStatus::kWarning && block.data.empty()) {
      return {Issue::kNone, level->reader->ErrorText(), false};
    }
  }
}

Walker::Unpacked Walker::AddBlock(Level* level, const ArchiveReader::Block& block, Sink* sink) {
  if (block.data.empty() && block.offset <= sink->size) return {};
  if (block.offset < sink->size) return {Issue::kDamaged, "data blocks out of order", true};
  // Sparse entries leave holes between blocks: they read as zeros.
  const uint64_t end = block.offset + block.data.size();
  if (const Issue issue = Count(level, end - sink->size); issue != Issue::kNone) {
    return {issue, {}, true};
  }
  if (end > limits_.maxMemberBytes) return {Issue::kMemberTooLarge, {}, false};
  const uint64_t hole = block.offset - sink->size;
  if (!sink->streaming && end > sink->buffer.limit() &&
      !StartStreaming(sink, hole == 0 ? block.data : std::span<const uint8_t>())) {
    return {};
  }
  if (sink->streaming) {
    if (!FeedZeros(sink, hole) || !FeedPiece(sink, block.data)) return {};
  } else {
    MemberBuffer& buffer = sink->buffer;
    if (!buffer.Reserve(static_cast<size_t>(end))) return {Issue::kOutOfMemory, {}, false};
    buffer.AppendZeros(static_cast<size_t>(hole));
    buffer.Append(block.data);
  }
  sink->size = end;
  NoteCovered(level, block.data);
  return {};
}

void Walker::NoteCovered(Level* level, std::span<const uint8_t> data) {
  const uint8_t* const base = level->bytes.data();
  if (level->covered != nullptr && data.data() >= base &&
      data.data() + data.size() <= base + level->bytes.size()) {
    const auto start = static_cast<uint64_t>(data.data() - base);
    level->pending.push_back({start, start + data.size()});
  }
}

size_t Walker::HoldLimit() const {
  VORBASK_ASSERT(held_ <= kMostHeldBytes);
  return static_cast<size_t>(std::min(limits_.maxMemberBytes, kMostHeldBytes - held_));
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
  const uint64_t allowed = level->bytes.size() > UINT64_MAX / limits_.maxRatio
                               ? UINT64_MAX
                               : level->bytes.size() * limits_.maxRatio;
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

void ArchiveSigns::Feed(std::span<const uint8_t> piece) {
  if (piece.empty()) return;
  if (!fed_) mayStart_ = MayStartArchive(piece);
  fed_ = true;
  KeepTail(piece, &tail_);
}

bool ArchiveSigns::MayHoldArchive() const { return mayStart_ || ZipEnd(tail_).has_value(); }

void WalkArchive(std::span<const uint8_t> bytes, std::string_view path, const ArchiveLimits& limits,
                 WalkVisitor* visitor) {
  if (bytes.empty()) return;
  // Member names come through the C library's text conversions.
  const platform::ThreadUtf8TextScope utf8;
  Walker walker(limits, visitor);
  walker.Archive(bytes, path, 1, std::nullopt);
}

}  // namespace vorbask::archive
