#include "scanner/archive_member.h"

#include <filesystem>
#include <map>

#include "archive/archive_walker.h"
#include "archive/member_name.h"
#include "platform/files.h"
#include "scanner/archive_scan.h"
#include "scanner/scan_output.h"

namespace vorbask::tool {
namespace {

// Whether name, as stored or as printed, is text.
bool Names(std::string_view name, std::string_view text) {
  return name == text || EscapeControl(name) == text;
}

// Walks to the member at target, reading only the archives on its way.
class MemberFinder : public archive::WalkVisitor {
 public:
  MemberFinder(const std::string& file, const std::string& target,
               const archive::ArchiveLimits& limits, std::vector<uint8_t>* member)
      : file_(file), target_(target), limits_(limits), member_(member) {}

  bool found() const { return found_; }
  const std::string& problem() const { return problem_; }

  bool Wants(std::string_view path) override { return Names(path, target_) || OnTheWay(path); }

  bool Member(size_t index, std::string_view path, std::span<const uint8_t> bytes,
              std::string_view) override {
    if (!Names(path, target_)) {  // an archive on the way: the walk opens it
      onTheWay_[index] = path;
      return true;
    }
    member_->assign(bytes.begin(), bytes.end());
    found_ = true;
    return false;
  }

  // A member too large to hold with the archives around it: the target is
  // gathered whole (explain holds it anyway); an archive on the way cannot
  // be opened.
  bool BeginMember(size_t, std::string_view path) override {
    streamed_ = path;
    if (Names(path, target_)) member_->clear();
    return true;
  }

  bool FeedMember(std::span<const uint8_t> piece) override {
    if (Names(streamed_, target_)) member_->insert(member_->end(), piece.begin(), piece.end());
    return true;
  }

  bool EndMember(std::optional<uint64_t> size, archive::Issue issue, std::string_view detail,
                 bool lookedInside) override {
    const bool read = issue == archive::Issue::kNone || issue == archive::Issue::kDamaged;
    if (!read) {
      MemberNotRead(0, streamed_, size, issue, detail);
      return true;
    }
    if (Names(streamed_, target_)) {
      found_ = true;
      return false;
    }
    if (!lookedInside) problem_ = EscapeControl(streamed_) + ": " + kNotHeldReason;
    return true;
  }

  void MemberNotRead(size_t, std::string_view path, std::optional<uint64_t>, archive::Issue issue,
                     std::string_view detail) override {
    const std::string reason = IssueReason(issue, detail, limits_, false);
    if (Names(path, target_)) problem_ = reason;
    if (OnTheWay(path)) problem_ = EscapeControl(path) + ": " + reason;
  }

  // An archive on the way that was not read to its end may be why the
  // member was not found.
  void ArchiveEnd(std::optional<size_t> container, const archive::ArchiveEnding& ending) override {
    if (ending.issue == archive::Issue::kNone) return;
    const auto archive = container ? onTheWay_.find(*container) : onTheWay_.end();
    const std::string where = archive != onTheWay_.end() ? archive->second : file_;
    problem_ =
        EscapeControl(where) + ": " + IssueReason(ending.issue, ending.detail, limits_, true);
  }

 private:
  // Whether path is an archive that the target is inside.
  bool OnTheWay(std::string_view path) const {
    for (const std::string& form : {std::string(path), EscapeControl(path)}) {
      const std::string prefix = form + std::string(archive::kMemberSeparator);
      if (target_.starts_with(prefix)) return true;
    }
    return false;
  }

  const std::string& file_;
  const std::string& target_;
  const archive::ArchiveLimits& limits_;
  std::map<size_t, std::string> onTheWay_;  // by member number
  std::vector<uint8_t>* const member_;
  std::string streamed_;  // the path of the member being streamed
  bool found_ = false;
  std::string problem_;
};

}  // namespace

std::optional<std::string> ArchiveFileOf(const std::string& path) {
  for (size_t at = path.find(archive::kMemberSeparator); at != std::string::npos;
       at = path.find(archive::kMemberSeparator, at + 1)) {
    const std::string file = path.substr(0, at);
    std::error_code ignored;
    if (!file.empty() && std::filesystem::is_regular_file(platform::PathFromUtf8(file), ignored)) {
      return file;
    }
  }
  return std::nullopt;
}

bool ReadMember(std::span<const uint8_t> archiveBytes, const std::string& file,
                const std::string& path, const archive::ArchiveLimits& limits,
                std::vector<uint8_t>* member, std::string* error) {
  if (!archive::ArchiveSupportBuilt()) {
    *error = "cannot look inside " + EscapeControl(file) +
             ": this vorbask was built without archive support";
    return false;
  }
  MemberFinder finder(file, path, limits, member);
  archive::WalkArchive(archiveBytes, file, limits, &finder);
  if (finder.found()) return true;
  *error = finder.problem().empty() ? "no such member in " + EscapeControl(file) : finder.problem();
  return false;
}

}  // namespace vorbask::tool
