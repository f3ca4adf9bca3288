// The archive walker on fuzzer-chosen bytes, read as any archive or
// compressed file that libarchive knows, with small limits so that every
// input runs quickly. Besides crashes and sanitizer reports it checks what
// the walker promises its visitor: members numbered in order with one event
// each, paths under their archive's, data within the member limit, no more
// unpacked than the file limit allows, archives ended once each.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "archive/archive_walker.h"

namespace {

using vorbask::archive::ArchiveEnding;
using vorbask::archive::ArchiveLimits;
using vorbask::archive::Issue;

constexpr std::string_view kFile = "fuzz";

ArchiveLimits SmallLimits() {
  ArchiveLimits limits;
  limits.maxDepth = 4;
  limits.maxEntries = 64;
  limits.maxMemberBytes = 1 << 20;
  limits.maxFileBytes = 4 << 20;
  limits.maxRatio = 100;
  return limits;
}

void Check(bool condition) {
  if (!condition) std::abort();
}

class Checker : public vorbask::archive::WalkVisitor {
 public:
  explicit Checker(const ArchiveLimits& limits) : limits_(limits) {}

  bool Member(size_t index, std::string_view path, std::span<const uint8_t> bytes,
              std::string_view) override {
    Number(index, path);
    Check(!bytes.empty() && bytes.size() <= limits_.maxMemberBytes);
    delivered_ += bytes.size();
    Check(delivered_ <= limits_.maxFileBytes);
    // Touch every byte, as a scan would.
    unsigned sum = 0;
    for (const uint8_t b : bytes) sum += b;
    sink_ = sink_ + sum;
    return true;
  }
  bool BeginMember(size_t index, std::string_view path) override {
    Number(index, path);
    streamed_ = 0;
    return true;
  }
  bool FeedMember(std::span<const uint8_t> piece) override {
    Check(!piece.empty());
    streamed_ += piece.size();
    delivered_ += piece.size();
    Check(streamed_ <= limits_.maxMemberBytes && delivered_ <= limits_.maxFileBytes);
    return true;
  }
  bool EndMember(std::optional<uint64_t>, Issue, std::string_view, bool) override { return true; }
  void MemberNotRead(size_t index, std::string_view path, std::optional<uint64_t>, Issue issue,
                     std::string_view) override {
    Number(index, path);
    Check(issue != Issue::kNone);
  }
  void ArchiveEnd(std::optional<size_t> container, const ArchiveEnding&) override {
    const size_t key = container ? *container : SIZE_MAX;
    Check(!container || *container < paths_.size());
    Check(ended_.insert(key).second);
  }

 private:
  void Number(size_t index, std::string_view path) {
    Check(index == paths_.size());
    Check(path.starts_with(std::string(kFile) + "//"));
    paths_.emplace_back(path);
  }

  const ArchiveLimits limits_;
  std::vector<std::string> paths_;
  std::set<size_t> ended_;
  uint64_t delivered_ = 0;
  uint64_t streamed_ = 0;  // bytes of the member being streamed
  volatile unsigned sink_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const ArchiveLimits limits = SmallLimits();
  Checker checker(limits);
  vorbask::archive::WalkArchive({data, size}, kFile, limits, &checker);
  return 0;
}
