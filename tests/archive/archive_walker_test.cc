// The archive walker over archives made by make_archives.py: what it reads,
// what it passes over and why, and where it stops.
#include "archive/archive_walker.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/files.h"
#include "support/module_loader.h"

namespace vorbask::archive {
namespace {

using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

const std::string_view kMarker = "VORBASK-TEST-MARKER";

const char* IssueName(Issue issue) {
  switch (issue) {
    case Issue::kNone:
      return "complete";
    case Issue::kEmpty:
      return "empty";
    case Issue::kMemberTooLarge:
      return "member too large";
    case Issue::kFileLimit:
      return "file limit";
    case Issue::kRatio:
      return "ratio";
    case Issue::kTooManyEntries:
      return "too many entries";
    case Issue::kTooDeep:
      return "too deep";
    case Issue::kEncrypted:
      return "encrypted";
    case Issue::kEncryptedArchive:
      return "encrypted archive";
    case Issue::kUnsupported:
      return "unsupported";
    case Issue::kDamaged:
      return "damaged";
    case Issue::kOutOfMemory:
      return "out of memory";
  }
  return "?";
}

// Writes every event as a line:
//   "scan PATH" (" +marker" when the bytes hold the test marker)
//   "skip PATH: ISSUE"
//   "end FILE|#N FORMAT: ISSUE" (N: the number of the member that is the archive)
// and checks that members are numbered in order, one event each.
class Recorder : public WalkVisitor {
 public:
  std::vector<std::string> events;
  std::vector<std::string> details;     // the decoder's words, for kDamaged and kUnsupported
  std::string wanted;                   // read only this member (and those on its way)
  size_t stopAfter = SIZE_MAX;          // members to take before stopping the walk
  size_t pieces = 0;                    // BeginMember and FeedMember calls
  std::vector<uint64_t> streamedBytes;  // of each streamed member

  bool Wants(std::string_view path) override {
    return wanted.empty() || wanted == path ||
           (wanted.starts_with(path) && wanted.substr(path.size()).starts_with("//"));
  }
  bool Member(size_t index, std::string_view path, std::span<const uint8_t> bytes,
              std::string_view warning) override {
    Number(index);
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::string event = "scan " + std::string(path);
    if (text.find(kMarker) != std::string_view::npos) event += " +marker";
    if (!warning.empty()) event += " (warning)";
    events.push_back(event);
    return --stopAfter > 0;
  }
  // Marked when the marker lies in a range still to be searched.
  bool StreamMember(size_t index, std::string_view path, std::span<const uint8_t> bytes,
                    std::span<const ByteRange> unsearched, std::string_view warning) override {
    Number(index);
    std::string event = "stream " + std::string(path);
    for (const ByteRange& range : unsearched) {
      const std::string_view text(reinterpret_cast<const char*>(bytes.data()) + range.start,
                                  range.end - range.start);
      if (text.find(kMarker) != std::string_view::npos) {
        event += " +marker";
        break;
      }
    }
    if (!warning.empty()) event += " (warning)";
    events.push_back(event);
    return --stopAfter > 0;
  }
  // "pieces PATH" for a member too large to hold, marked when the marker
  // lies in its bytes (across pieces too), "(not looked inside)" unless what it
  // holds was walked another way.
  bool BeginMember(size_t index, std::string_view path) override {
    Number(index);
    streamedPath_ = path;
    streamed_.clear();
    return true;
  }
  bool FeedMember(std::span<const uint8_t> piece) override {
    EXPECT_FALSE(piece.empty());
    streamed_.append(reinterpret_cast<const char*>(piece.data()), piece.size());
    return true;
  }
  bool EndMember(std::optional<uint64_t>, Issue issue, std::string_view detail,
                 bool lookedInside) override {
    if (issue != Issue::kNone && issue != Issue::kDamaged) {
      events.push_back("skip " + streamedPath_ + ": " + IssueName(issue));
      return true;
    }
    std::string event = "pieces " + streamedPath_;
    if (streamed_.find(kMarker) != std::string::npos) event += " +marker";
    if (!lookedInside) event += " (not looked inside)";
    if (!detail.empty()) event += " (warning)";
    events.push_back(event);
    return --stopAfter > 0;
  }
  void MemberNotRead(size_t index, std::string_view path, std::optional<uint64_t>, Issue issue,
                     std::string_view detail) override {
    Number(index);
    events.push_back("skip " + std::string(path) + ": " + IssueName(issue));
    if (!detail.empty()) details.emplace_back(detail);
  }
  void ArchiveEnd(std::optional<size_t> container, const ArchiveEnding& ending) override {
    const std::string where = container ? "#" + std::to_string(*container) : "FILE";
    events.push_back("end " + where + " " + ending.format + ": " + IssueName(ending.issue));
    if (!ending.detail.empty()) details.push_back(ending.detail);
  }

 private:
  void Number(size_t index) { EXPECT_EQ(index, next_++); }
  size_t next_ = 0;
  std::string streamedPath_;
  std::string streamed_;
};

std::vector<uint8_t> Fixture(const std::string& name) {
  std::string error;
  const auto bytes = platform::ReadWholeFile(
      platform::PathToUtf8(testing::TestBinaryDirectory() / "archive-fixtures" / name), &error);
  EXPECT_TRUE(bytes) << name << ": " << error;
  return bytes.value_or(std::vector<uint8_t>{});
}

std::vector<std::string> Walk(const std::string& name, const ArchiveLimits& limits = {},
                              Recorder recorder = {}) {
  WalkArchive(Fixture(name), name, limits, &recorder);
  return recorder.events;
}

struct FormatCase {
  const char* file;
  std::vector<std::string> events;
};

TEST(ArchiveWalker, ReadsEveryFormat) {
  // A compressed archive: the archive's members, then the whole decompressed
  // stream as a member named after the file, where only what no member's
  // data covers is left to search. (These streams are small enough that
  // libarchive serves them from a copy of its own: no member's data is then
  // known to lie in the stream, and all of it is left to search. In
  // corrupt.tar.gz below the members' data are spans of the stream.)
  const std::vector<FormatCase> cases = {
      {"detect.zip",
       {"scan detect.zip//readme.txt", "scan detect.zip//dir/evil.exe +marker",
        "end FILE zip: complete"}},
      {"detect.tar",
       {"scan detect.tar//readme.txt", "scan detect.tar//dir/evil.exe +marker",
        "end FILE tar: complete"}},
      {"detect.tar.gz",
       {"scan detect.tar.gz//readme.txt", "scan detect.tar.gz//dir/evil.exe +marker",
        "stream detect.tar.gz//detect.tar", "end FILE tar+gzip: complete"}},
      {"detect.tar.bz2",
       {"scan detect.tar.bz2//readme.txt", "scan detect.tar.bz2//dir/evil.exe +marker",
        "stream detect.tar.bz2//detect.tar", "end FILE tar+bzip2: complete"}},
      {"detect.tar.xz",
       {"scan detect.tar.xz//readme.txt", "scan detect.tar.xz//dir/evil.exe +marker",
        "stream detect.tar.xz//detect.tar", "end FILE tar+xz: complete"}},
      {"detect.7z",
       {"scan detect.7z//readme.txt", "scan detect.7z//dir/evil.exe +marker",
        "end FILE 7z: complete"}},
      {"detect.rar",
       {"scan detect.rar//readme.txt", "scan detect.rar//dir/evil.exe +marker",
        "end FILE rar: complete"}},
      {"detect.cpio",
       {"scan detect.cpio//readme.txt", "scan detect.cpio//dir/evil.exe +marker",
        "end FILE cpio: complete"}},
      {"detect.a",
       {"scan detect.a//readme.txt", "scan detect.a//evil.exe +marker", "end FILE ar: complete"}},
      // Compressed single files: the member is named after the file.
      {"evil.txt.gz", {"stream evil.txt.gz//evil.txt +marker", "end FILE gzip: complete"}},
      {"evil.txt.bz2", {"stream evil.txt.bz2//evil.txt +marker", "end FILE bzip2: complete"}},
      {"evil.txt.xz", {"stream evil.txt.xz//evil.txt +marker", "end FILE xz: complete"}},
      {"evil.gz.xz", {"stream evil.gz.xz//evil +marker", "end FILE xz+gzip: complete"}},
      // Archives inside archives, each ending after its members.
      {"zip-in-tar.tar",
       {"scan zip-in-tar.tar//notes.txt", "scan zip-in-tar.tar//dir/inner.zip",
        "scan zip-in-tar.tar//dir/inner.zip//evil.exe +marker", "end #1 zip: complete",
        "end FILE tar: complete"}},
      {"nested-3.zip",
       {"scan nested-3.zip//level-2.zip", "scan nested-3.zip//level-2.zip//level-1.zip",
        "scan nested-3.zip//level-2.zip//level-1.zip//evil.exe +marker", "end #1 zip: complete",
        "end #0 zip: complete", "end FILE zip: complete"}},
      // A self-extracting archive: a program with an archive appended.
      {"sfx-7z.exe",
       {"scan sfx-7z.exe//readme.txt", "scan sfx-7z.exe//dir/evil.exe +marker",
        "end FILE 7z: complete"}},
      // An empty member is reported, not scanned.
      {"clean.zip",
       {"scan clean.zip//a.txt", "scan clean.zip//b.txt", "skip clean.zip//empty: empty",
        "end FILE zip: complete"}},
  };
  for (const FormatCase& c : cases) EXPECT_THAT(Walk(c.file), ElementsAreArray(c.events)) << c.file;
}

std::vector<std::string> WalkText(const std::string& text) {
  Recorder recorder;
  WalkArchive({reinterpret_cast<const uint8_t*>(text.data()), text.size()}, "text", {}, &recorder);
  return recorder.events;
}

TEST(ArchiveWalker, LeavesWhatIsNoArchiveAlone) {
  EXPECT_THAT(WalkText("plain text, " + std::string(kMarker)), IsEmpty());
  // A program that ends like a zip but holds none is a program.
  EXPECT_THAT(Walk("program.exe"), IsEmpty());
}

TEST(ArchiveWalker, NeverReadsOutsideTheBytesItIsGiven) {
  // An mtree listing names files on this system's disk, which its reader
  // would open; lrzip and grzip data would start an outside program.
  const std::string file =
      platform::PathToUtf8(testing::TestBinaryDirectory() / "archive-fixtures" / "evil.txt.gz");
  EXPECT_THAT(WalkText("#mtree\n./evil type=file contents=" + file + "\n"), IsEmpty());
  EXPECT_THAT(WalkText(std::string("LRZI\0\x06", 6) + std::string(64, '\0')), IsEmpty());
  EXPECT_THAT(WalkText(std::string("GRZipII\0\x02\x04:)", 12) + std::string(64, '\0')), IsEmpty());
}

TEST(ArchiveWalker, ReportsWhatItCannotRead) {
  const std::vector<FormatCase> cases = {
      {"encrypted.zip",
       {"scan encrypted.zip//plain.txt", "skip encrypted.zip//secret.exe: encrypted",
        "end FILE zip: complete"}},
      // The rest of the archive is still read.
      {"unsupported.zip",
       {"skip unsupported.zip//odd.bin: unsupported", "scan unsupported.zip//evil.exe +marker",
        "end FILE zip: complete"}},
      {"truncated.zip",
       {"scan truncated.zip//first.exe +marker", "scan truncated.zip//second.bin (warning)",
        "end FILE zip: damaged"}},
      // A damaged stream: what it decodes to is searched, and the tar inside
      // it is read as far as it goes; the stream itself is damaged (its
      // CRC-32 does not match what it decodes to).
      {"corrupt.tar.gz",
       {"scan corrupt.tar.gz//first.exe +marker", "scan corrupt.tar.gz//part-0.bin",
        "scan corrupt.tar.gz//part-1.bin", "stream corrupt.tar.gz//corrupt.tar (warning)",
        "end FILE tar+gzip: damaged"}},
      // Names are data: nothing resolves or cleans them.
      {"names.tar.gz",
       {"scan names.tar.gz//../../etc/evil.exe +marker", "scan names.tar.gz///abs/path.txt",
        "scan names.tar.gz//ctl\nname\x1b[31m.exe +marker", "stream names.tar.gz//names.tar",
        "end FILE tar+gzip: complete"}},
  };
  for (const FormatCase& c : cases) EXPECT_THAT(Walk(c.file), ElementsAreArray(c.events)) << c.file;
}

TEST(ArchiveWalker, StopsBombsWhileTheyExpand) {
  // 10 GiB of zeros behind a line of text: refused at the member limit.
  EXPECT_THAT(Walk("bomb.txt.gz"), ElementsAreArray({"skip bomb.txt.gz//bomb.txt: member too large",
                                                     "end FILE gzip: complete"}));
  // 10 GiB of zeros and nothing else read as an empty tar, but the zeros
  // after its end are not searched: too large to be.
  EXPECT_THAT(Walk("zeros.gz"), ElementsAreArray({"skip zeros.gz//zeros: member too large",
                                                  "end FILE tar+gzip: complete"}));
  // 50 MiB of zeros in a 50 KiB zip: beyond the ratio, so the rest of the
  // zip is not read either.
  EXPECT_THAT(Walk("ratio.zip"),
              ElementsAreArray({"skip ratio.zip//zeros.bin: ratio", "end FILE zip: ratio"}));
}

TEST(ArchiveWalker, KeepsToItsLimits) {
  ArchiveLimits fewEntries;
  fewEntries.maxEntries = 2;
  EXPECT_THAT(Walk("many.zip", fewEntries),
              ElementsAreArray({"scan many.zip//file-00.txt", "scan many.zip//file-01.txt",
                                "end FILE zip: too many entries"}));

  ArchiveLimits smallMembers;
  smallMembers.maxMemberBytes = 1 << 20;
  EXPECT_THAT(
      Walk("sizes.zip", smallMembers),
      ElementsAreArray({"scan sizes.zip//small.txt", "skip sizes.zip//big.bin: member too large",
                        "scan sizes.zip//after.exe +marker", "end FILE zip: complete"}));

  ArchiveLimits smallFile;
  smallFile.maxFileBytes = 1 << 20;
  EXPECT_THAT(Walk("sizes.zip", smallFile),
              ElementsAreArray({"scan sizes.zip//small.txt", "skip sizes.zip//big.bin: file limit",
                                "end FILE zip: file limit"}));

  // The file limit counts every depth and ends every archive on the way.
  ArchiveLimits tinyFile;
  tinyFile.maxFileBytes = 300;
  EXPECT_THAT(Walk("nested-3.zip", tinyFile),
              ElementsAreArray({"scan nested-3.zip//level-2.zip",
                                "skip nested-3.zip//level-2.zip//level-1.zip: file limit",
                                "end #0 zip: file limit", "end FILE zip: file limit"}));
}

TEST(ArchiveWalker, OpensArchivesToTheDepthLimit) {
  ArchiveLimits shallow;
  shallow.maxDepth = 2;
  // level-1.zip, at depth 3, is scanned as a member but not opened.
  EXPECT_THAT(Walk("nested-3.zip", shallow),
              ElementsAreArray(
                  {"scan nested-3.zip//level-2.zip", "scan nested-3.zip//level-2.zip//level-1.zip",
                   "end #1 zip: too deep", "end #0 zip: complete", "end FILE zip: complete"}));

  // 20 levels: the default limit stops at 16, a deeper one finds the marker.
  const std::vector<std::string> deep = Walk("nested-deep.zip");
  ASSERT_EQ(deep.size(), 16u + 17u);
  EXPECT_EQ(deep[16], "end #15 zip: too deep");
  ArchiveLimits deeper;
  deeper.maxDepth = 20;
  EXPECT_THAT(Walk("nested-deep.zip", deeper)[19], ::testing::EndsWith("evil.exe +marker"));
}

TEST(ArchiveWalker, VisitorChoosesAndStops) {
  Recorder one;
  one.wanted = "zip-in-tar.tar//dir/inner.zip//evil.exe";
  EXPECT_THAT(Walk("zip-in-tar.tar", {}, one),
              ElementsAreArray({"scan zip-in-tar.tar//dir/inner.zip",
                                "scan zip-in-tar.tar//dir/inner.zip//evil.exe +marker",
                                "end #0 zip: complete", "end FILE tar: complete"}));
  Recorder first;
  first.stopAfter = 1;
  EXPECT_THAT(Walk("detect.zip", {}, first), ElementsAreArray({"scan detect.zip//readme.txt"}));
}

TEST(ArchiveWalker, NamesTheDamage) {
  Recorder recorder;
  WalkArchive(Fixture("unsupported.zip"), "unsupported.zip", {}, &recorder);
  ASSERT_FALSE(recorder.details.empty());
  EXPECT_THAT(recorder.details[0], ::testing::HasSubstr("compression method"));
}

}  // namespace
}  // namespace vorbask::archive
