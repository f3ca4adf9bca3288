// The options of `vorbask scan` that choose what is scanned and what is
// shown: exclusions, the size limit, one file system, hidden skipped lines,
// skipped files as failures, lists that cannot be read, what matched.
#include "tools/vorbask/scan_options.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "platform/file_identity.h"
#include "scan/json_reader.h"
#include "scan/scan_fixture.h"

namespace vorbask::testing {
namespace {

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;

// kTreeLines without the lines of the files whose path contains any of parts.
std::vector<std::string> TreeLinesWithout(const std::vector<std::string>& parts) {
  std::vector<std::string> kept;
  for (const std::string& line : kTreeLines) {
    const std::string path = line.substr(0, line.find(": "));
    bool drop = false;
    for (const std::string& part : parts) drop = drop || path.find(part) != std::string::npos;
    if (!drop) kept.push_back(line);
  }
  return WithNativePaths(kept);
}

TEST_F(ScanToolTest, ExcludedFilesAndDirectoriesAreLeftOutSilently) {
  const struct {
    std::vector<std::string> options;
    std::vector<std::string> dropped;
  } cases[] = {
      {{"--exclude", "*.bin"}, {".bin"}},
      {{"--exclude=*.bin", "--exclude", "empty"}, {".bin", "empty"}},
      {{"--exclude", "[bc]*"}, {"both", "big", "clean"}},
      {{"--exclude-dir", "sub dir"}, {"sub dir"}},
      {{"--exclude-dir", "sub*"}, {"sub dir"}},
      {{"--exclude", "tree/sub dir/*"}, {"sub dir"}},  // a path pattern
      {{"--exclude", "*/w*"}, {"wide"}},
      {{"--exclude", "sub dir"}, {}},         // --exclude is for files only
      {{"--exclude-dir", "*.bin"}, {}},       // and --exclude-dir for directories
      {{"--exclude-dir", "tree"}, {"tree"}},  // a named directory too
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.options;
    args.push_back("tree");
    const ToolRun run = Scan(args);
    EXPECT_THAT(Lines(run.out), ElementsAreArray(TreeLinesWithout(c.dropped))) << c.options[0];
  }
  // A file named on the command line is excluded like one found in a folder.
  const ToolRun named = Scan({"--exclude", "*.txt", "tree/marked.txt", "tree/wide.bin"});
  // (Paths named on the command line are printed as given.)
  EXPECT_THAT(Lines(named.out), ElementsAreArray({"tree/wide.bin: Wide.Marker (level 1)"}));
  EXPECT_EQ(SummaryCount(named.err, "skipped"), 0);
}

TEST_F(ScanToolTest, SymbolicLinksNotFollowedCanBeExcluded) {
  Write("links/real.txt", "VORBASK-TEST-MARKER");
  std::error_code failure;
  std::filesystem::create_symlink("real.txt", dir_.path() / "links/alias.txt", failure);
  if (failure) GTEST_SKIP() << "symbolic links cannot be made here: " << failure.message();
  EXPECT_THAT(Lines(Scan({"--exclude", "alias*", "links"}).out),
              ElementsAreArray({Native("links/real.txt") + ": Test.Marker (level 1)"}));
}

TEST_F(ScanToolTest, FilesAboveTheSizeLimitAreSkippedWithTheReason) {
  const ToolRun run = Scan({"--max-filesize", "20", "tree/clean.txt", "tree/both.bin", "-"},
                           Input("stdin with 27 bytes in it."));
  EXPECT_THAT(Lines(run.out),
              ElementsAreArray(std::vector<std::string>{
                  "tree/clean.txt: OK",  // 20 bytes
                  "tree/both.bin: SKIPPED (larger than 20 bytes, the --max-filesize limit)",
                  "-: SKIPPED (larger than 20 bytes, the --max-filesize limit)"}));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(SummaryCount(run.err, "skipped"), 2);
  // A limit above what can be scanned at all changes nothing.
  EXPECT_EQ(Scan({"--max-filesize", "4G", "tree"}).out, Scan({"tree"}).out);
}

TEST(ScanOptions, SizesTakeBinaryUnits) {
  const struct {
    const char* text;
    std::optional<uint64_t> bytes;
  } cases[] = {
      {"1", 1},
      {"4096", 4096},
      {"512K", 512 << 10},
      {"512k", 512 << 10},
      {"2KiB", 2 << 10},
      {"20M", 20 << 20},
      {"3mb", 3 << 20},
      {"1G", uint64_t{1} << 30},
      {"7B", 7},
      {"0", std::nullopt},
      {"", std::nullopt},
      {"K", std::nullopt},
      {"1T", std::nullopt},
      {"1.5M", std::nullopt},
      {"-1", std::nullopt},
      {" 1", std::nullopt},
      {"17179869184G", std::nullopt},  // 2^34 GiB does not fit 64 bits
  };
  for (const auto& c : cases) EXPECT_EQ(tool::ParseSize(c.text), c.bytes) << c.text;
}

TEST_F(ScanToolTest, SkippedFilesCanBeHiddenOrMadeFailures) {
  const ToolRun hidden = Scan({"--hide-skipped", "tree"});
  EXPECT_THAT(Lines(hidden.out), ElementsAreArray(TreeLinesWithout({"empty"})));
  EXPECT_EQ(hidden.status, 1);
  EXPECT_EQ(SummaryCount(hidden.err, "skipped"), 1);  // still counted
  const ToolRun json = Scan({"--hide-skipped", "--json", "tree/empty", "tree/clean.txt"});
  EXPECT_EQ(Lines(json.out).size(), 1u) << json.out;

  EXPECT_EQ(Scan({"tree/clean.txt", "tree/empty"}).status, 0);
  const ToolRun strict = Scan({"--fail-on-skipped", "tree/clean.txt", "tree/empty"});
  EXPECT_EQ(strict.status, 2);
  EXPECT_EQ(Scan({"--fail-on-skipped", "--hide-skipped", "tree/empty"}).status, 2);
  EXPECT_EQ(Scan({"--fail-on-skipped", "tree/clean.txt"}).status, 0);
  // Excluded files are not skipped ones.
  EXPECT_EQ(
      Scan({"--fail-on-skipped", "--exclude", "empty", "tree/clean.txt", "tree/empty"}).status, 0);
}

TEST_F(ScanToolTest, ListsThatCannotBeReadAreUsageErrors) {
  for (const std::string list : {"no such list", "tree"}) {
    const ToolRun run = Scan({"tree/marked.txt", "--files-from", list});
    EXPECT_EQ(run.status, 2);
    EXPECT_THAT(run.err, HasSubstr("vorbask: scan: cannot read the list of files " + list + ": "));
    EXPECT_THAT(run.err, HasSubstr("(try 'vorbask scan --help')"));
    EXPECT_EQ(run.out, "");  // nothing was scanned
  }
  for (const char* size : {"0", "12X", "-1", ""}) {
    const ToolRun run = Scan({"--max-filesize", size, "tree"});
    EXPECT_EQ(run.status, 2);
    EXPECT_THAT(run.err, HasSubstr("--max-filesize needs a size")) << size;
  }
  // -r as other scanners take it: directories are walked anyway.
  EXPECT_EQ(Scan({"-r", "tree"}).out, Scan({"tree"}).out);
  EXPECT_EQ(Scan({"--recursive", "tree"}).out, Scan({"tree"}).out);
}

#if defined(__linux__)
// A directory reached through a followed link that lies on another file
// system (/proc) is not entered with --one-file-system.
TEST_F(ScanToolTest, OneFileSystemStaysOnTheNamedDirectorysFileSystem) {
  platform::FileIdentity here;
  platform::FileIdentity proc;
  std::string error;
  if (!platform::IdentifyFile(dir_.path(), &here, &error) ||
      !platform::IdentifyFile("/proc/sys/kernel/random", &proc, &error) ||
      here.volume == proc.volume) {
    GTEST_SKIP() << "no second file system to reach";
  }
  Write("mounts/marked.txt", "VORBASK-TEST-MARKER");
  std::filesystem::create_directory_symlink("/proc/sys/kernel/random",
                                            dir_.path() / "mounts" / "random");
  const ToolRun across = Scan({"--follow-symlinks", "mounts"});
  EXPECT_THAT(across.out, HasSubstr("mounts/random/"));
  const ToolRun staying = Scan({"--follow-symlinks", "--one-file-system", "mounts"});
  EXPECT_THAT(Lines(staying.out), ElementsAreArray({"mounts/marked.txt: Test.Marker (level 1)"}));
}
#endif

// Each detection lists the signatures found that its rule refers to,
// through other rules too; text and JSON say the same.
TEST_F(ScanToolTest, ShowMatchesSaysWhatEachDetectionFound) {
  const std::string wide("w\0i\0d\0e\0-\0m\0a\0r\0k\0e\0r\0", 22);
  Write("mixed.bin", "xx VORBASK-TEST-MARKER yy " + wide + " probable-thing probable-thing");
  const ToolRun text = Scan({"--show-matches", "mixed.bin", "tree/clean.txt"});
  EXPECT_EQ(text.status, 1);
  EXPECT_THAT(Lines(text.out),
              ElementsAreArray(std::vector<std::string>{
                  "mixed.bin: Test.Marker (level 1)",
                  "    sig 1 \"VORBASK-TEST-MARKER\": 1 occurrence, first at 3",
                  "mixed.bin: Suspicious.Probable (level 2)",
                  "    sig 2 \"probable-thing\": 2 occurrences, first at 49",
                  "mixed.bin: Wide.Marker (level 1)",
                  "    sig 3 \"wide-marker\" +utf16: 1 occurrence, first at 26 (UTF-16)",
                  "mixed.bin: Combo (level 1)",
                  "    sig 1 \"VORBASK-TEST-MARKER\": 1 occurrence, first at 3",
                  "    sig 2 \"probable-thing\": 2 occurrences, first at 49",
                  "tree/clean.txt: OK",
              }));

  const ToolRun json = Scan({"--show-matches", "--json", "mixed.bin"});
  const std::optional<JsonValue> line = ParseJson(Lines(json.out).at(0));
  ASSERT_TRUE(line.has_value()) << json.out;
  std::map<std::string, std::vector<std::string>> found;
  for (const JsonValue& detection : line->Find("detections")->items) {
    for (const JsonValue& m : detection.Find("matches")->items) {
      found[detection.Find("name")->text].push_back(
          std::to_string(static_cast<int>(m.Find("signature")->number)) + " " +
          m.Find("pattern")->text + " " +
          std::to_string(static_cast<int>(m.Find("count")->number)) + " " +
          std::to_string(static_cast<int>(m.Find("offset")->number)) + " " + m.Find("form")->text);
    }
  }
  EXPECT_EQ(found["Wide.Marker"], std::vector<std::string>({"3 \"wide-marker\" 1 26 utf16"}));
  EXPECT_EQ(found["Combo"], std::vector<std::string>({"1 \"VORBASK-TEST-MARKER\" 1 3 bytes",
                                                      "2 \"probable-thing\" 2 49 bytes"}));
  // Without the option the JSON is as it was.
  EXPECT_THAT(Scan({"--json", "mixed.bin"}).out, Not(HasSubstr("matches")));
}

// A rule can fire on what a file lacks: it then lists no signature, and the
// rules beside it still list theirs.
TEST_F(ScanToolTest, ShowMatchesForRulesThatFireOnWhatIsAbsent) {
  Write("absent.vrs",
        "build-time \"2024-01-01T00:00:00Z\";\n"
        "signature 1 present = \"abcd\";\n"
        "signature 2 absent = \"zzzz\";\n"
        "rule 1 lacking \"Lacks.Zzzz\" reportable = not absent;\n"
        "rule 2 both \"Abcd.Without.Zzzz\" reportable = present and not absent;\n");
  ASSERT_EQ(RunTool({"build", "absent.vrs", "-o", "absent.vlb"}, In(dir_.path())).status, 0);
  Write("with.bin", "xx abcd");
  Write("without.bin", "nothing");
  const ToolRun run = RunTool({"scan", "-l", "absent.vlb", "--no-progress", "--no-summary",
                               "--show-matches", "with.bin", "without.bin"},
                              In(dir_.path()));
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_THAT(Lines(run.out), ElementsAreArray(std::vector<std::string>{
                                  "with.bin: Lacks.Zzzz (level 1)",
                                  "with.bin: Abcd.Without.Zzzz (level 1)",
                                  "    sig 1 present \"abcd\": 1 occurrence, first at 3",
                                  "without.bin: Lacks.Zzzz (level 1)",
                              }));
}

}  // namespace
}  // namespace vorbask::testing
