/*
 * Turns a walk through an archive into one FileResult per member, appended to the scanned file's
 * members list in walk order. MemberScanner is the walk's visitor, and each member takes one of
 * three routes. Members held whole are scanned at once. Members that arrive as a stream are
 * scanned one unsearched range at a time. Members too large to hold go through engine_.Begin, then
 * one Feed per piece, then FinishFeeding. ArchiveEnd records each archive's own outcome on its
 * result, and a requested interrupt, checked after every member, stops the walk. IssueReason turns
 * each walk issue into the reason text that is printed.
 */
#include "scanner/archive_scan.h"

#include "base/assertion.h"
#include "platform/interrupt.h"
#include "scanner/file_scanner.h"

namespace vorbask::tool {
namespace {

using archive::ArchiveEnding;
using archive::Issue;

std::string Number(uint64_t value) { return std::to_string(value); }

// Issues that archive::IsFailure counts as failures make the member an error; any other issue only
// marks it skipped.
FileStatus StatusOf(Issue issue) {
  return archive::IsFailure(issue) ? FileStatus::kError : FileStatus::kSkipped;
}

// Fills a file's result from the walk through it.
class MemberScanner : public archive::WalkVisitor {
 public:
  MemberScanner(EngineHandle& engine, const archive::ArchiveLimits& limits, MatchFinder* matches,
                FileResult* file)
      : engine_(engine), limits_(limits), matches_(matches), file_(file) {}

  bool interrupted() const { return interrupted_; }

  bool Member(size_t index, std::string_view path, std::span<const uint8_t> bytes,
              std::string_view warning) override {
    return Done(index, ScanBytes(std::string(path), bytes, engine_, matches_), warning);
  }

  // Each unsearched range on its own; a rule's detection counts once, at the
  // first range where it is found, with offsets within the whole stream.
  bool StreamMember(size_t index, std::string_view path, std::span<const uint8_t> bytes,
                    std::span<const archive::ByteRange> unsearched,
                    std::string_view warning) override {
    // Starts clean, with the whole stream's size; AddOnce turns it to detected.
    FileResult stream{
        std::string(path), bytes.size(), FileStatus::kClean, {}, {}, std::nullopt, {}};
    for (const archive::ByteRange& range : unsearched) {
      // Range bounds are offsets into bytes, so the part runs from start for end - start bytes.
      const auto part = bytes.subspan(static_cast<size_t>(range.start),
                                      static_cast<size_t>(range.end - range.start));
      FileResult found = ScanBytes(stream.path, part, engine_, matches_);
      // One failed range makes the whole stream an error and drops the detections already gathered
      // from earlier ranges.
      if (found.status == FileStatus::kError) {
        stream = Failed(stream.path, found.reason, bytes.size());
        break;
      }
      // For example, a match at offset 10 in a range starting at 4096 is stored as 4106.
      for (Detection& detection : found.detections) AddOnce(range.start, &detection, &stream);
    }
    return Done(index, std::move(stream), warning);
  }

  // A member too large to hold: fed to the engine (and the finder) as it
  // unpacks.
  bool BeginMember(size_t index, std::string_view path) override {
    // Resets the state the previous streamed member left behind.
    streamed_ = {index, std::string(path), 0, {}};
    // Once failure is set, FeedMember feeds neither the engine nor the finder, but the engine pass
    // is still begun.
    if (matches_ != nullptr && !matches_->Begin()) {
      streamed_.failure = "out of memory while finding the signatures that matched";
    }
    engine_.Begin();
    return true;
  }

  bool FeedMember(std::span<const uint8_t> piece) override {
    streamed_.size += piece.size();
    // A failed feed ends the pass; its end says so.
    if (streamed_.failure.empty() && engine_.Feed(piece) && matches_ != nullptr) {
      matches_->Feed(piece);
    }
    return true;
  }

  bool EndMember(std::optional<uint64_t> size, Issue issue, std::string_view detail,
                 bool lookedInside) override {
    // Any issue other than none or damaged means the member was not read; it is recorded the way
    // the walk reports unread members.
    if (issue != Issue::kNone && issue != Issue::kDamaged) {
      MemberNotRead(streamed_.index, streamed_.path, size, issue, detail);
      interrupted_ = platform::InterruptRequested();
      return !interrupted_;
    }
    // FinishFeeding evaluates the rules once, after the last piece.
    FileResult member = streamed_.failure.empty()
                            ? FinishFeeding(streamed_.path, streamed_.size, engine_, matches_)
                            : Failed(streamed_.path, streamed_.failure, streamed_.size);
    // The member itself was scanned, but it could not be opened as an archive, so its archive
    // outcome is marked skipped.
    if (!lookedInside && member.status != FileStatus::kError) {
      member.archive = ArchiveOutcome{"", FileStatus::kSkipped, kNotHeldReason};
    }
    // The detail goes in as a warning, so a damaged member is still reported as damaged.
    return Done(streamed_.index, std::move(member), detail);
  }

  void MemberNotRead(size_t index, std::string_view path, std::optional<uint64_t> size, Issue issue,
                     std::string_view detail) override {
    // An unread member has no detections, and its reason is phrased as for a member, not an
    // archive.
    Add(index, {std::string(path),
                size,
                StatusOf(issue),
                {},
                IssueReason(issue, detail, limits_, false),
                std::nullopt,
                {}});
  }

  void ArchiveEnd(std::optional<size_t> container, const ArchiveEnding& ending) override {
    // A container number indexes an earlier entry in file_->members; with no container, the
    // outcome belongs to the scanned file itself.
    FileResult& owner = container ? file_->members[*container] : *file_;
    // Starts clean with no reason and is lowered below only when the archive ended with an issue.
    owner.archive = ArchiveOutcome{ending.format, FileStatus::kClean, {}};
    if (ending.issue != Issue::kNone) {
      owner.archive->status = StatusOf(ending.issue);
      owner.archive->reason = IssueReason(ending.issue, ending.detail, limits_, true);
    }
  }

 private:
  static void AddOnce(uint64_t offset, Detection* detection, FileResult* stream) {
    // Equal name and level count as one detection, so only the first range where it is found keeps
    // it.
    for (const Detection& known : stream->detections) {
      if (known.name == detection->name && known.level == detection->level) return;
    }
    for (SignatureMatch& match : detection->matches) match.firstOffset += offset;
    stream->detections.push_back(std::move(*detection));
    stream->status = FileStatus::kDetected;
  }

  // Damaged data, whole or cut short: a detection in it outranks the
  // damage, which is still said.
  bool Done(size_t index, FileResult member, std::string_view warning) {
    // With a warning, a clean member becomes an error carrying the damage reason. A detected
    // member stays detected but gets the damage as its reason, and an error is left as it is.
    if (!warning.empty() && member.status != FileStatus::kError) {
      const std::string damage = IssueReason(Issue::kDamaged, warning, limits_, false);
      if (member.status == FileStatus::kClean) {
        member = Failed(member.path, damage, member.size);
      } else {
        member.reason = damage;
      }
    }
    Add(index, std::move(member));
    // Returning false asks the walk to stop.
    interrupted_ = platform::InterruptRequested();
    return !interrupted_;
  }

  void Add(size_t index, FileResult member) {
    // Members must arrive in the walk's numbering, so each index equals the member's position in
    // the list.
    VORBASK_ASSERT(index == file_->members.size());
    file_->members.push_back(std::move(member));
  }

  // The member being streamed.
  struct Streamed {
    size_t index = 0;
    std::string path;
    uint64_t size = 0;    // bytes fed so far
    std::string failure;  // why its pass cannot be trusted, if it cannot
  };

  EngineHandle& engine_;
  Streamed streamed_;
  const archive::ArchiveLimits& limits_;
  MatchFinder* const matches_;
  FileResult* const file_;
  bool interrupted_ = false;
};

}  // namespace

bool LooksInsideArchives(const ArchiveSettings& settings) {
  return settings.lookInside && archive::ArchiveSupportBuilt();
}

// Gives why archives are not searched, or an empty string when they are.
std::string ArchivesOff(const ArchiveSettings& settings) {
  if (!archive::ArchiveSupportBuilt()) return "this vorbask was built without archive support";
  return settings.lookInside ? "" : "--no-archives";
}

void ScanMembers(std::span<const uint8_t> bytes, EngineHandle& engine,
                 const ArchiveSettings& settings, MatchFinder* matches, FileResult* file) {
  // With archives off, the file gets no members and no archive outcome.
  if (!LooksInsideArchives(settings)) return;
  MemberScanner scanner(engine, settings.limits, matches, file);
  archive::WalkArchive(bytes, file->path, settings.limits, &scanner);
  if (scanner.interrupted()) {
    // The walk ended without closing the archives it was in.
    if (!file->archive) file->archive = ArchiveOutcome{};
    file->archive->status = FileStatus::kSkipped;
    file->archive->reason = "not read to its end: the scan was interrupted";
  }
}

// forArchive prefixes "not read to its end: " only to the limits that stop an archive partway. For
// example, kFileLimit with maxFileBytes 1000 gives "not read to its end: the limit of 1000 bytes
// unpacked from one file was reached; …".
std::string IssueReason(Issue issue, std::string_view detail, const archive::ArchiveLimits& limits,
                        bool forArchive) {
  const std::string rest = forArchive ? "not read to its end: " : "";
  switch (issue) {
    case Issue::kNone:
      return {};
    case Issue::kEmpty:
      return kEmptyReason;
    case Issue::kMemberTooLarge:
      return "larger than " + Number(limits.maxMemberBytes) +
             " bytes, the limit for a member; see --max-member-size";
    case Issue::kFileLimit:
      return rest + "the limit of " + Number(limits.maxFileBytes) +
             " bytes unpacked from one file was reached; see --max-archive-size";
    case Issue::kRatio:
      return rest + "the archive unpacks to more than " + Number(limits.maxRatio) +
             " times its size, like a compression bomb; see --max-archive-ratio";
    case Issue::kTooManyEntries:
      return rest + "more than " + Number(limits.maxEntries) +
             " members; see --max-archive-members";
    case Issue::kTooDeep:
      return "an archive nested more than " + Number(limits.maxDepth) +
             " deep, not opened; see --max-archive-depth";
    case Issue::kEncrypted:
      return "encrypted";
    case Issue::kEncryptedArchive:
      return "encrypted archive: its members cannot be listed";
    case Issue::kUnsupported:
      return "unsupported: " + std::string(detail);
    case Issue::kDamaged:
      return "damaged archive: " + std::string(detail);
    case Issue::kOutOfMemory:
      return "out of memory";
  }
  // Reached only for an Issue value that none of the cases above covers.
  return "unreadable";
}

}  // namespace vorbask::tool
