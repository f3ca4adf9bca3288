// `vorbask scan` and `vorbask explain` inside archives, run as a user runs
// them, over the archives that tests/archive/make_archives.py makes. A build
// without archive support must say so and scan archives as stored bytes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "archive/archive_walker.h"
#include "scan/json_reader.h"
#include "scan/scan_fixture.h"
#include "support/module_loader.h"
#include "support/temp_dir.h"
#include "support/tool_process.h"

#if defined(__linux__)
#include <sys/resource.h>
#endif

namespace vorbask::testing {
namespace {

using ::testing::AllOf;
using ::testing::Contains;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::StartsWith;

const std::string kMarked = ": Test.Marker (level 1)";

class ArchiveScanTest : public ::testing::Test {
 protected:
  void SetUp() override { WriteTestLibrary(dir_.path() / "lib.vlb"); }

  // `vorbask scan -l LIB --no-progress ARGS...` in the fixtures' folder.
  ToolRun Scan(std::vector<std::string> args) {
    const std::string library = (dir_.path() / "lib.vlb").string();
    args.insert(args.begin(), {"scan", "-l", library, "--no-progress"});
    return RunTool(args, InFixtures());
  }

  ToolRun Explain(const std::string& path) {
    return RunTool({"explain", "-l", (dir_.path() / "lib.vlb").string(), path}, InFixtures());
  }

  static ToolOptions InFixtures() {
    ToolOptions options;
    options.workingDirectory = TestBinaryDirectory() / "archive-fixtures";
    return options;
  }

  TempDir dir_;
};

struct Case {
  std::vector<std::string> args;
  std::vector<std::string> lines;  // a line ending in "*" matches any line its rest starts
  int status;
};

void ExpectLines(const std::vector<std::string>& actual, const std::vector<std::string>& expected,
                 const std::string& label) {
  ASSERT_EQ(actual.size(), expected.size()) << label << "\n" << ::testing::PrintToString(actual);
  for (size_t i = 0; i < expected.size(); ++i) {
    if (expected[i].ends_with("*")) {
      EXPECT_THAT(actual[i], StartsWith(expected[i].substr(0, expected[i].size() - 1))) << label;
    } else {
      EXPECT_EQ(actual[i], expected[i]) << label;
    }
  }
}

TEST_F(ArchiveScanTest, ReportsEveryMemberWithItsOwnResult) {
  if (!archive::ArchiveSupportBuilt()) GTEST_SKIP() << "built without archive support";
  const std::string tooDeep =
      "SKIPPED (an archive nested more than 16 deep, not opened; see --max-archive-depth)";
  const std::vector<Case> cases = {
      {{"detect.zip"},
       {"detect.zip: OK", "detect.zip//readme.txt: OK", "detect.zip//dir/evil.exe" + kMarked},
       1},
      {{"detect.tar.gz"},
       {"detect.tar.gz: OK", "detect.tar.gz//readme.txt: OK",
        "detect.tar.gz//dir/evil.exe" + kMarked, "detect.tar.gz//detect.tar: OK"},
       1},
      {{"zip-in-tar.tar"},
       {"zip-in-tar.tar: OK", "zip-in-tar.tar//notes.txt: OK", "zip-in-tar.tar//dir/inner.zip: OK",
        "zip-in-tar.tar//dir/inner.zip//evil.exe" + kMarked},
       1},
      {{"evil.txt.gz"}, {"evil.txt.gz: OK", "evil.txt.gz//evil.txt" + kMarked}, 1},
      // Passed over on purpose: skipped, never OK, and the status stays 0.
      {{"encrypted.zip"},
       {"encrypted.zip: SKIPPED (1 member not scanned (see members))",
        "encrypted.zip//plain.txt: OK", "encrypted.zip//secret.exe: SKIPPED (encrypted)"},
       0},
      {{"unsupported.zip"},
       {"unsupported.zip: SKIPPED (1 member not scanned (see members))",
        "unsupported.zip//odd.bin: SKIPPED (unsupported: *", "unsupported.zip//evil.exe" + kMarked},
       1},
      // Damage is an error, of the member and of the archive read no further;
      // a detection in the same file outranks it in the status.
      {{"truncated.zip"},
       {"truncated.zip: ERROR (damaged archive: *", "truncated.zip//first.exe" + kMarked,
        "truncated.zip//second.bin: ERROR (damaged archive: *"},
       1},
      {{"corrupt.tar.gz"},
       {"corrupt.tar.gz: ERROR (damaged archive: *", "corrupt.tar.gz//first.exe" + kMarked,
        "corrupt.tar.gz//part-0.bin: OK", "corrupt.tar.gz//part-1.bin: OK",
        "corrupt.tar.gz//corrupt.tar: ERROR (damaged archive: gzip data: incorrect data check)"},
       1},
      // Bombs: 10 GiB of zeros stop at the member limit, after a line of
      // text or alone (though the zeros read as an empty tar).
      {{"bomb.txt.gz"},
       {"bomb.txt.gz: SKIPPED (1 member not scanned (see members))",
        "bomb.txt.gz//bomb.txt: SKIPPED (larger than 104857600 bytes, the limit for a member; "
        "see --max-member-size)"},
       0},
      {{"zeros.gz"},
       {"zeros.gz: SKIPPED (1 member not scanned (see members))",
        "zeros.gz//zeros: SKIPPED (larger than 104857600 bytes, the limit for a member; "
        "see --max-member-size)"},
       0},
      {{"ratio.zip"},
       {"ratio.zip: SKIPPED (not read to its end: the archive unpacks to more than 250 times its "
        "size, like a compression bomb; see --max-archive-ratio)",
        "ratio.zip//zeros.bin: SKIPPED (the archive unpacks to more than 250 times its size, like "
        "a compression bomb; see --max-archive-ratio)"},
       0},
      // Names are printed as stored, control characters escaped.
      {{"names.tar.gz"},
       {"names.tar.gz: OK", "names.tar.gz//../../etc/evil.exe" + kMarked,
        "names.tar.gz///abs/path.txt: OK", "names.tar.gz//ctl\\x0Aname\\x1B[31m.exe" + kMarked,
        "names.tar.gz//names.tar: OK"},
       1},
      {{"--max-archive-members", "2", "many.zip"},
       {"many.zip: SKIPPED (not read to its end: more than 2 members; see --max-archive-members)",
        "many.zip//file-00.txt: OK", "many.zip//file-01.txt: OK"},
       0},
      {{"--max-member-size", "1M", "sizes.zip"},
       {"sizes.zip: SKIPPED (1 member not scanned (see members))", "sizes.zip//small.txt: OK",
        "sizes.zip//big.bin: SKIPPED (larger than 1048576 bytes, the limit for a member; see "
        "--max-member-size)",
        "sizes.zip//after.exe" + kMarked},
       1},
      {{"--max-archive-size", "1K", "sizes.zip"},
       {"sizes.zip: SKIPPED (not read to its end: the limit of 1024 bytes unpacked from one file "
        "was reached; see --max-archive-size)",
        "sizes.zip//small.txt: OK", "sizes.zip//big.bin: SKIPPED (*"},
       0},
      {{"--no-archives", "detect.zip", "evil.txt.gz"}, {"detect.zip: OK", "evil.txt.gz: OK"}, 0},
      // The output options apply to members as to files.
      {{"--hide-skipped", "encrypted.zip"}, {"encrypted.zip//plain.txt: OK"}, 0},
      {{"--fail-on-skipped", "encrypted.zip"},
       {"encrypted.zip: SKIPPED (1 member not scanned (see members))",
        "encrypted.zip//plain.txt: OK", "encrypted.zip//secret.exe: SKIPPED (encrypted)"},
       2},
      {{"--show-matches", "evil.txt.gz"},
       {"evil.txt.gz: OK", "evil.txt.gz//evil.txt" + kMarked,
        "    sig 1 \"VORBASK-TEST-MARKER\": 1 occurrence, first at 16"},
       1},
  };
  for (const Case& c : cases) {
    const ToolRun run = Scan(c.args);
    ExpectLines(Lines(run.out), c.lines, c.args.back());
    EXPECT_EQ(run.status, c.status) << c.args.back() << "\n" << run.err;
  }
}

TEST_F(ArchiveScanTest, NestingStopsAtTheDepthLimit) {
  if (!archive::ArchiveSupportBuilt()) GTEST_SKIP() << "built without archive support";
  const ToolRun run = Scan({"nested-deep.zip"});
  const std::vector<std::string> lines = Lines(run.out);
  ASSERT_EQ(lines.size(), 17u) << run.out;
  EXPECT_THAT(lines.back(),
              AllOf(HasSubstr("//level-4.zip: SKIPPED (an archive nested more than 16 deep"),
                    HasSubstr("--max-archive-depth")));
  EXPECT_EQ(run.status, 0);
  const ToolRun deeper = Scan({"--max-archive-depth", "20", "nested-deep.zip"});
  EXPECT_THAT(Lines(deeper.out).back(),
              AllOf(HasSubstr("//level-1.zip//evil.exe"), HasSubstr("Test.Marker")));
  EXPECT_EQ(deeper.status, 1);
}

TEST_F(ArchiveScanTest, NamesInsideArchivesAreNeverUsedAsPaths) {
  if (!archive::ArchiveSupportBuilt()) GTEST_SKIP() << "built without archive support";
  TempDir work;
  std::filesystem::create_directories(work.path() / "a" / "b");
  std::filesystem::copy_file(TestBinaryDirectory() / "archive-fixtures" / "names.tar.gz",
                             work.path() / "a" / "b" / "names.tar.gz");
  ToolOptions options;
  options.workingDirectory = work.path() / "a" / "b";
  const ToolRun run =
      RunTool({"scan", "-l", (dir_.path() / "lib.vlb").string(), "names.tar.gz"}, options);
  EXPECT_EQ(run.status, 1);
  // Only what was there before: nothing unpacked, beside or above.
  size_t entries = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(work.path())) {
    static_cast<void>(entry);
    ++entries;
  }
  EXPECT_EQ(entries, 3u);
  EXPECT_FALSE(std::filesystem::exists("/abs/path.txt"));
}

TEST_F(ArchiveScanTest, JsonKeepsTheFileVerdictAndListsMembers) {
  if (!archive::ArchiveSupportBuilt()) GTEST_SKIP() << "built without archive support";
  const ToolRun run = Scan({"--json", "truncated.zip", "encrypted.zip"});
  const std::vector<std::string> lines = Lines(run.out);
  ASSERT_EQ(lines.size(), 2u) << run.out;

  // A reader of the old fields sees the whole file: detected, with every
  // detection, each telling the member it is in.
  const std::optional<JsonValue> truncated = ParseJson(lines[0]);
  ASSERT_TRUE(truncated) << lines[0];
  EXPECT_EQ(truncated->Find("status")->text, "detected");
  ASSERT_EQ(truncated->Find("detections")->items.size(), 1u);
  const JsonValue& detection = truncated->Find("detections")->items[0];
  EXPECT_EQ(detection.Find("name")->text, "Test.Marker");
  EXPECT_EQ(detection.Find("member")->text, "truncated.zip//first.exe");
  EXPECT_EQ(truncated->Find("archive")->Find("format")->text, "zip");
  EXPECT_EQ(truncated->Find("archive")->Find("status")->text, "error");
  const JsonValue* members = truncated->Find("members");
  ASSERT_TRUE(members != nullptr);
  ASSERT_EQ(members->items.size(), 2u);
  EXPECT_EQ(members->items[0].Find("path")->text, "truncated.zip//first.exe");
  EXPECT_EQ(members->items[0].Find("status")->text, "detected");
  EXPECT_EQ(members->items[1].Find("status")->text, "error");
  EXPECT_THAT(members->items[1].Find("reason")->text, StartsWith("damaged archive: "));

  // Nothing detected but a member passed over: the file is not clean.
  const std::optional<JsonValue> encrypted = ParseJson(lines[1]);
  ASSERT_TRUE(encrypted) << lines[1];
  EXPECT_EQ(encrypted->Find("status")->text, "skipped");
  EXPECT_EQ(encrypted->Find("reason")->text, "1 member not scanned (see members)");
  EXPECT_EQ(encrypted->Find("archive")->Find("status")->text, "complete");
  EXPECT_EQ(encrypted->Find("members")->items[1].Find("reason")->text, "encrypted");
}

TEST_F(ArchiveScanTest, SummaryCountsMembersApartFromFiles) {
  if (!archive::ArchiveSupportBuilt()) GTEST_SKIP() << "built without archive support";
  const ToolRun run = Scan({"zip-in-tar.tar", "encrypted.zip", "truncated.zip"});
  EXPECT_EQ(SummaryCount(run.err, "files scanned"), 3);
  EXPECT_THAT(run.err, HasSubstr("members:        5 scanned inside archives"));
  EXPECT_EQ(SummaryCount(run.err, "detections"), 2);
  EXPECT_THAT(run.err, HasSubstr("in 2 files"));
  EXPECT_EQ(SummaryCount(run.err, "skipped"), 1);
  EXPECT_EQ(SummaryCount(run.err, "errors"), 2);  // the member, and the archive read no further
  // truncated.zip is damaged, but what it holds was detected: that outranks.
  EXPECT_EQ(run.status, 1);
}

TEST_F(ArchiveScanTest, ExplainTakesMemberPaths) {
  if (!archive::ArchiveSupportBuilt()) GTEST_SKIP() << "built without archive support";
  const ToolRun inner = Explain("zip-in-tar.tar//dir/inner.zip//evil.exe");
  EXPECT_EQ(inner.status, 1) << inner.err;
  EXPECT_THAT(Lines(inner.out),
              Contains("file:     zip-in-tar.tar//dir/inner.zip//evil.exe (40 bytes)"));
  EXPECT_THAT(inner.out, HasSubstr("Test.Marker (level 1)"));
  // A name with control characters, typed as scan prints it.
  EXPECT_EQ(Explain("names.tar.gz//ctl\\x0Aname\\x1B[31m.exe").status, 1);

  const struct {
    std::string path;
    std::string message;
  } failures[] = {
      {"detect.zip//missing.txt", "no such member in detect.zip"},
      {"ratio.zip//zeros.bin", "like a compression bomb"},
      {"encrypted.zip//secret.exe", "encrypted"},
  };
  for (const auto& f : failures) {
    const ToolRun run = Explain(f.path);
    EXPECT_EQ(run.status, 2) << f.path;
    EXPECT_THAT(run.err, HasSubstr(f.message)) << f.path;
  }
}

TEST_F(ArchiveScanTest, HelpStatesTheLimitsAndTheMemoryTheyAllow) {
  if (!archive::ArchiveSupportBuilt()) GTEST_SKIP() << "built without archive support";
  // The help is filled to the terminal's width: compare its words.
  std::string help;
  for (const char c : RunTool({"scan", "--help"}).out) {
    const bool space = c == ' ' || c == '\n';
    if (!space || (!help.empty() && help.back() != ' ')) help += space ? ' ' : c;
  }
  for (const char* text : {"--no-archives", "--max-archive-depth", "--max-archive-members",
                           "--max-member-size", "--max-archive-size", "--max-archive-ratio",
                           "default 100M", "default 400M", "at most 64M of unpacked members"}) {
    EXPECT_THAT(help, HasSubstr(text));
  }
}

#if defined(__linux__)
// AddressSanitizer adds memory of its own to the tool's: shadow memory, red
// zones, and a realloc that copies where the C library's moves pages.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VORBASK_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define VORBASK_ADDRESS_SANITIZER 1
#endif
#if defined(VORBASK_ADDRESS_SANITIZER)
constexpr long kMostPeakKiB = 256 * 1024;
#else
constexpr long kMostPeakKiB = 128 * 1024;
#endif

TEST_F(ArchiveScanTest, BombsStayWithinTheStatedMemory) {
  if (!archive::ArchiveSupportBuilt()) GTEST_SKIP() << "built without archive support";
  // A thread holds at most 64 MiB of members, besides the 10 MiB bomb read
  // whole and the decompressors' state; the bomb unpacks to 10 GiB and must
  // be cut short long before. The peak is that of
  // the largest child this test process has waited for: the scans here.
  // Under AddressSanitizer freed blocks stay resident in its quarantine
  // (256 MiB by default), which is not the tool's memory: it is turned off.
  const char* sanitizer = std::getenv("ASAN_OPTIONS");
  ToolOptions options = InFixtures();
  options.environment.emplace_back(
      "ASAN_OPTIONS", std::string(sanitizer != nullptr ? sanitizer : "") + ":quarantine_size_mb=0");
  const std::string library = (dir_.path() / "lib.vlb").string();
  const ToolRun run = RunTool(
      {"scan", "-l", library, "--no-progress", "-j", "1", "bomb.txt.gz", "ratio.zip", "zeros.gz"},
      options);
  EXPECT_EQ(run.status, 0) << run.err;
  rusage usage{};
  ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &usage), 0);
  EXPECT_LT(usage.ru_maxrss, kMostPeakKiB) << "peak resident KiB";
}
#endif

TEST_F(ArchiveScanTest, WithoutArchiveSupportTheToolSaysSo) {
  if (archive::ArchiveSupportBuilt()) GTEST_SKIP() << "built with archive support";
  const ToolRun run = Scan({"detect.zip"});
  EXPECT_THAT(Lines(run.out), ElementsAreArray({"detect.zip: OK"}));
  EXPECT_THAT(run.err, HasSubstr("archives:       not looked inside (this vorbask was built "
                                 "without archive support)"));
  const ToolRun limit = Scan({"--max-member-size", "1M", "detect.zip"});
  EXPECT_EQ(limit.status, 2);
  EXPECT_THAT(limit.err, HasSubstr("built without archive support"));
  const ToolRun explain = Explain("detect.zip//dir/evil.exe");
  EXPECT_EQ(explain.status, 2);
  EXPECT_THAT(explain.err, HasSubstr("built without archive support"));
  EXPECT_THAT(RunTool({"scan", "--help"}).out, HasSubstr("built without archive support"));
}

}  // namespace
}  // namespace vorbask::testing
