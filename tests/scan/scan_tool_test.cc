// End-to-end runs of `vorbask scan` on a temporary tree: the tool is started
// as a child process, as a user starts it, with a library made by the tests.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <thread>
#include <utility>

#include "platform/files.h"
#include "scan/json_reader.h"
#include "scan/scan_fixture.h"
#include "scanner/file_scanner.h"
#include "scanner/utf.h"
#include "support/module_loader.h"
#include "support/temp_dir.h"
#include "support/tool_process.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vorbask::testing {
namespace {

using ::testing::AllOf;
using ::testing::AnyOf;
using ::testing::Contains;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

TEST_F(ScanToolTest, ReportsEveryFileOfATreeInNameOrder) {
  const ToolRun run = Scan({"tree"});
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_THAT(Lines(run.out), ElementsAreArray(WithNativePaths(kTreeLines)));
  uint64_t bytes = 0;
  for (const TreeFile& file : TestTreeFiles()) bytes += file.content.size();
  bytes += kBigFile;
  EXPECT_EQ(SummaryCount(run.err, "files scanned"), 7);
  EXPECT_EQ(SummaryCount(run.err, "bytes scanned"), static_cast<int64_t>(bytes));
  EXPECT_EQ(SummaryCount(run.err, "detections"), 7);
  EXPECT_THAT(run.err, HasSubstr("in 5 files"));
  EXPECT_EQ(SummaryCount(run.err, "skipped"), 1);
  EXPECT_EQ(SummaryCount(run.err, "errors"), 0);
}

TEST_F(ScanToolTest, ExitStatusTellsCleanFoundAndError) {
  EXPECT_EQ(Scan({"tree/clean.txt", "tree/empty"}).status, 0);
  EXPECT_EQ(Scan({"tree/clean.txt", "tree/marked.txt"}).status, 1);
  // An error wins over a detection.
  const ToolRun missing = Scan({"tree/marked.txt", "no such file"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_THAT(Lines(missing.out), Contains(StartsWith("no such file: ERROR (")));
  EXPECT_EQ(SummaryCount(missing.err, "errors"), 1);
}

TEST_F(ScanToolTest, InfectedModePrintsDetectionsOnly) {
  const ToolRun run = Scan({"--infected", "tree", "missing"});
  std::vector<std::string> detections;
  for (const std::string& line : kTreeLines) {
    if (line.find("(level") != std::string::npos) detections.push_back(line);
  }
  EXPECT_THAT(Lines(run.out), ElementsAreArray(WithNativePaths(detections)));
  EXPECT_THAT(run.err, HasSubstr("missing: ERROR ("));
  EXPECT_EQ(run.status, 2);
}

TEST_F(ScanToolTest, JsonWritesOneValidObjectPerFile) {
#if !defined(_WIN32)
  // A name that is not UTF-8 (Linux allows any bytes): JSON cannot hold it
  // exactly, but the line must stay valid.
  Write("tree/caf\xE9.txt", "VORBASK-TEST-MARKER");
  const size_t expectedFiles = 10;
#else
  const size_t expectedFiles = 9;
#endif
  const ToolRun run = Scan({"--json", "tree", "missing"});
  EXPECT_EQ(run.status, 2);
  std::map<std::string, JsonValue> byPath;
  for (const std::string& line : Lines(run.out)) {
    ASSERT_EQ(tool::ValidUtf8(line), line);
    const std::optional<JsonValue> object = ParseJson(line);
    ASSERT_TRUE(object && object->type == JsonValue::Type::kObject) << line;
    const JsonValue* path = object->Find("path");
    const JsonValue* status = object->Find("status");
    const JsonValue* detections = object->Find("detections");
    ASSERT_TRUE(path && status && detections && object->Find("size")) << line;
    ASSERT_EQ(detections->type, JsonValue::Type::kArray);
    const bool hasReason = object->Find("reason") != nullptr;
    EXPECT_EQ(hasReason, status->text == "skipped" || status->text == "error") << line;
    byPath[path->text] = *object;
  }
  ASSERT_EQ(byPath.size(), expectedFiles);

  const JsonValue& both = byPath.at(Native("tree/both.bin"));
  EXPECT_EQ(both.Find("status")->text, "detected");
  EXPECT_EQ(both.Find("size")->number, 43);
  std::vector<std::pair<std::string, int>> found;
  for (const JsonValue& d : both.Find("detections")->items) {
    found.emplace_back(d.Find("name")->text, static_cast<int>(d.Find("level")->number));
  }
  EXPECT_THAT(found, ElementsAreArray(std::vector<std::pair<std::string, int>>{
                         {"Test.Marker", 1}, {"Suspicious.Probable", 2}, {"Combo", 1}}));
  // Exact names and paths: no escaping beyond JSON's own.
  EXPECT_EQ(byPath.at(Native("tree/newline.bin")).Find("detections")->items[0].Find("name")->text,
            "Evil\nName");
  EXPECT_EQ(byPath.count(Native("tree/sub dir/\xC3\xBCn\xC3\xAF"
                                "code n\xC3\xA4me.bin")),
            1u);
  EXPECT_EQ(byPath.at(Native("tree/clean.txt")).Find("status")->text, "clean");
  const JsonValue& big = byPath.at(Native("tree/big.bin"));
  EXPECT_EQ(big.Find("status")->text, "clean");
  EXPECT_EQ(big.Find("size")->number, static_cast<double>(kBigFile));
  EXPECT_EQ(byPath.at(Native("tree/empty")).Find("reason")->text, "empty file");
#if !defined(_WIN32)
  EXPECT_EQ(byPath.at("tree/caf\xEF\xBF\xBD.txt").Find("status")->text, "detected");
#endif
  const JsonValue& missing = byPath.at("missing");
  EXPECT_EQ(missing.Find("status")->text, "error");
  EXPECT_EQ(missing.Find("size")->type, JsonValue::Type::kNull);
}

TEST_F(ScanToolTest, SameOutputWithOneAndEightThreads) {
  // Enough files, some large, for eight threads to finish out of order.
  for (int i = 0; i < 60; ++i) {
    std::string content(static_cast<size_t>(i % 7) * 50000 + 10, 'x');
    if (i % 3 == 0) content += " VORBASK-TEST-MARKER";
    if (i % 4 == 0) content.insert(0, "probable-thing ");
    Write("many/f" + std::to_string(i), content);
  }
  const ToolRun one = Scan({"-j", "1", "tree", "many"});
  const ToolRun eight = Scan({"-j8", "tree", "many"});
  EXPECT_EQ(one.status, 1);
  EXPECT_EQ(eight.status, 1);
  EXPECT_EQ(one.out, eight.out);
  EXPECT_EQ(SummaryCount(one.err, "detections"), SummaryCount(eight.err, "detections"));
  EXPECT_EQ(SummaryCount(one.err, "files scanned"), 67);
}

TEST_F(ScanToolTest, StandardInputAndListsOfFiles) {
  const ToolRun input = Scan({"-"}, Input("stdin VORBASK-TEST-MARKER"));
  EXPECT_THAT(Lines(input.out), ElementsAreArray({"-: Test.Marker (level 1)"}));
  // Read whole however long: the marker is past several growths of the buffer.
  const ToolRun longer = Scan({"-"}, Input(std::string(5 << 20, 'x') + " VORBASK-TEST-MARKER"));
  EXPECT_THAT(Lines(longer.out), ElementsAreArray({"-: Test.Marker (level 1)"}));

  // Listed paths are shown as listed; what a directory holds, with the
  // system's separator.
  const std::string list = "tree/marked.txt\n\ntree/clean.txt\r\ntree/sub dir\n";
  const ToolRun listed = Scan({"--files-from", "-"}, Input(list));
  EXPECT_THAT(Lines(listed.out), ElementsAreArray(std::vector<std::string>{
                                     "tree/marked.txt: Test.Marker (level 1)", "tree/clean.txt: OK",
                                     "tree/sub dir" +
                                         Native("/\xC3\xBCn\xC3\xAF"
                                                "code n\xC3\xA4me.bin") +
                                         ": Suspicious.Probable (level 2)"}));

  Write("list0", std::string("tree/clean.txt\0tree/empty\0", 26));
  const ToolRun nul = Scan({"-0", "--files-from", "list0"});
  EXPECT_THAT(Lines(nul.out),
              ElementsAreArray({"tree/clean.txt: OK", "tree/empty: SKIPPED (empty file)"}));
  EXPECT_EQ(nul.status, 0);
}

TEST_F(ScanToolTest, UsageAndLibraryErrors) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"scan"}, "nothing to scan"},
      {{"scan", "--bogus", "tree"}, "unknown option '--bogus'"},
      {{"scan", "-j", "0", "tree"}, "--jobs needs a number"},
      {{"scan", "-j"}, "needs a value"},
      {{"scan", "-", "--files-from", "-"}, "standard input"},
      {{"scan", "-l", "missing.vlb", "tree"}, "cannot load the library missing.vlb"},
      {{"scan", "-l", "tree/clean.txt", "tree"}, "cannot load the library"},
  };
  for (const Case& c : cases) {
    const ToolRun run = RunTool(c.args, In(dir_.path()));
    EXPECT_EQ(run.status, 2) << c.args.back();
    EXPECT_THAT(run.err, HasSubstr(c.message));
    EXPECT_EQ(run.out, "");
  }
}

TEST_F(ScanToolTest, HelpDocumentsEveryOption) {
  const ToolRun run = RunTool({"scan", "--help"});
  EXPECT_EQ(run.status, 0);
  for (const char* option :
       {"--library", "--jobs", "--files-from", "--null", "--follow-symlinks", "--infected",
        "--json", "--no-progress", "--no-summary", "--help", "Exit status", "MiB"}) {
    EXPECT_THAT(run.out, HasSubstr(option));
  }
}

// A file that cannot be read is an error, never clean. It holds the marker, so
// a tool that could read it after all would report a detection: then the
// platform gave no way to make it unreadable and the case is skipped.
TEST_F(ScanToolTest, UnreadableFileIsAnError) {
  Write("locked/secret.bin", "VORBASK-TEST-MARKER");
  const auto secret = dir_.path() / "locked" / "secret.bin";
#if defined(_WIN32)
  // Held open without any sharing: no other process may open it.
  const HANDLE held =
      CreateFileW(secret.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const ToolRun run = Scan({"locked", "tree/marked.txt"});
  CloseHandle(held);
#else
  // Root reads any file whatever its mode: the tool runs without that
  // privilege.
  std::filesystem::permissions(secret, std::filesystem::perms::none);
  ToolOptions unprivileged;
  unprivileged.withoutReadPrivilege = true;
  const ToolRun run = Scan({"locked", "tree/marked.txt"}, unprivileged);
  std::filesystem::permissions(secret, std::filesystem::perms::owner_all);
#endif
  if (run.out.find("secret.bin: Test.Marker") != std::string::npos) {
    GTEST_SKIP() << "no way to make a file unreadable here";
  }
  const std::string prefix = Native("locked/secret.bin") + ": ";
  EXPECT_THAT(Lines(run.out), Contains(StartsWith(prefix + "ERROR (")));
  EXPECT_THAT(Lines(run.out), Not(Contains(prefix + "OK")));
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(SummaryCount(run.err, "errors"), 1);
  EXPECT_EQ(SummaryCount(run.err, "files scanned"), 1);
}

// Small files are read into a buffer, large ones mapped (with -j 1 on a
// machine of several processors, with helpers touching their pages ahead of
// the scan): either way the whole file is scanned, up to its last byte.
TEST_F(ScanToolTest, FilesAreScannedToTheirLastByteWhateverTheirSize) {
  const std::string marker = "VORBASK-TEST-MARKER";
  const std::vector<std::pair<std::string, size_t>> files = {
      {"sizes/one-byte.bin", 1},
      {"sizes/small.bin", 4096},
      {"sizes/past-a-huge-page.bin", size_t{5} << 20},
      {"sizes/read-at-most.bin", size_t{tool::kReadAtMost}},
      {"sizes/just-mapped.bin", size_t{tool::kReadAtMost} + 1},
      {"sizes/mapped-next.bin", size_t{tool::kReadAtMost} + 4097},
      {"sizes/mapped-last.bin", size_t{tool::kReadAtMost} + 2},
  };
  std::vector<std::string> expected;
  for (const auto& [path, size] : files) {
    const bool fits = size >= marker.size();
    Write(path, std::string(size - (fits ? marker.size() : 0), '.') + (fits ? marker : ""));
    expected.push_back(path + (fits ? ": Test.Marker (level 1)" : ": OK"));
  }
  std::sort(expected.begin(), expected.end());
  for (const std::string jobs : {"1", "8"}) {
    const ToolRun run = Scan({"-j", jobs, "sizes"});
    EXPECT_THAT(Lines(run.out), ElementsAreArray(WithNativePaths(expected))) << run.err;
  }
  // Several large files named one by one (and printed as named) are each
  // mapped and scanned whole in turn.
  std::vector<std::string> named = {"-j", "1"};
  std::vector<std::string> namedLines;
  for (const auto& [path, size] : files) {
    if (size <= tool::kReadAtMost) continue;
    named.push_back(path);
    namedLines.push_back(path + ": Test.Marker (level 1)");
  }
  const ToolRun run = Scan(named);
  EXPECT_THAT(Lines(run.out), ElementsAreArray(namedLines)) << run.err;
}

#if defined(__linux__)
// The files of /proc say they hold 0 bytes, those of /sys 4,096, and neither
// can be mapped: they are read to their end.
TEST_F(ScanToolTest, FilesThatCannotBeMappedAreRead) {
  for (const std::string path : {"/proc/self/status", "/sys/kernel/uevent_seqnum"}) {
    if (!std::filesystem::exists(path)) continue;
    const ToolRun run = Scan({path});
    EXPECT_EQ(run.out, path + ": OK\n") << run.err;
    EXPECT_EQ(run.status, 0);
  }
  // The tool's own command line, which names the marker, is scanned whole.
  const ToolRun run = Scan({"/proc/self/cmdline", "VORBASK-TEST-MARKER"});
  EXPECT_THAT(Lines(run.out), Contains("/proc/self/cmdline: Test.Marker (level 1)")) << run.err;
}
#endif

// Links inside directories are skipped unless followed; followed, a loop ends
// and a directory reached twice is scanned once.
TEST_F(ScanToolTest, SymbolicLinks) {
  Write("links/real/marked.txt", "VORBASK-TEST-MARKER");
  std::error_code failure;
  std::filesystem::create_directory_symlink("..", dir_.path() / "links/real/up", failure);
  if (!failure) {
    std::filesystem::create_symlink("real/marked.txt", dir_.path() / "links/alias.txt", failure);
  }
  if (!failure) std::filesystem::create_symlink("self", dir_.path() / "links/self", failure);
  if (failure) GTEST_SKIP() << "symbolic links cannot be made here: " << failure.message();

  const ToolRun plain = Scan({"links"});
  EXPECT_THAT(Lines(plain.out), ElementsAreArray(WithNativePaths({
                                    "links/alias.txt: SKIPPED (symbolic link not followed)",
                                    "links/real/marked.txt: Test.Marker (level 1)",
                                    "links/real/up: SKIPPED (symbolic link not followed)",
                                    "links/self: SKIPPED (symbolic link not followed)",
                                })));
  EXPECT_EQ(plain.status, 1);

  const ToolRun followed = Scan({"--follow-symlinks", "links"});
  const std::vector<std::string> lines = Lines(followed.out);
  ASSERT_EQ(lines.size(), 4u) << followed.out;
  EXPECT_EQ(lines[0], Native("links/alias.txt") + ": Test.Marker (level 1)");
  EXPECT_EQ(lines[1], Native("links/real/marked.txt") + ": Test.Marker (level 1)");
  EXPECT_THAT(lines[2], StartsWith(Native("links/real/up") + ": SKIPPED (link loop"));
  EXPECT_THAT(lines[3], StartsWith(Native("links/self") + ": ERROR ("));
  EXPECT_EQ(followed.status, 2);

  // A link named on the command line is followed.
  EXPECT_THAT(Lines(Scan({"links/alias.txt"}).out),
              ElementsAreArray({Native("links/alias.txt") + ": Test.Marker (level 1)"}));
}

// The detections that `vorbask explain` lists at its end.
std::vector<std::string> ExplainedDetections(const std::string& out) {
  std::vector<std::string> detections;
  bool inList = false;
  for (const std::string& line : Lines(out)) {
    if (line.rfind("detections:", 0) == 0) {
      inList = true;
    } else if (inList && line.rfind("  ", 0) == 0) {
      detections.push_back(line.substr(2));
    }
  }
  return detections;
}

// The detections that `vorbask scan` prints for path, as "NAME (level N)".
std::vector<std::string> ScannedDetections(const std::string& out, const std::string& path) {
  std::vector<std::string> detections;
  for (const std::string& line : Lines(out)) {
    if (line.rfind(path + ": ", 0) == 0 && line.find("(level ") != std::string::npos) {
      detections.push_back(line.substr(path.size() + 2));
    }
  }
  return detections;
}

// explain runs the engine itself, scan the module through its exports:
// the same file must give the same detections and the same status. Yields
// the detections that explain listed.
std::vector<std::string> ExpectExplainAgreesWithScan(const std::vector<std::string>& library,
                                                     const std::string& file,
                                                     const ToolOptions& options) {
  std::vector<std::string> scanArgs = {"scan", "--no-summary"};
  std::vector<std::string> explainArgs = {"explain"};
  scanArgs.insert(scanArgs.end(), library.begin(), library.end());
  explainArgs.insert(explainArgs.end(), library.begin(), library.end());
  scanArgs.push_back(file);
  explainArgs.push_back(file);
  const ToolRun scan = RunTool(scanArgs, options);
  const ToolRun explain = RunTool(explainArgs, options);
  const std::vector<std::string> explained = ExplainedDetections(explain.out);
  EXPECT_EQ(explained, ScannedDetections(scan.out, file)) << file;
  EXPECT_EQ(explain.status, scan.status) << file << "\n" << explain.err;
  return explained;
}

TEST_F(ScanToolTest, ExplainAgreesWithScan) {
  for (const TreeFile& file : TestTreeFiles()) {
    if (file.content.empty()) continue;
    ExpectExplainAgreesWithScan({"-l", "lib.vlb"}, Native(file.path), In(dir_.path()));
  }
}

TEST(SampleFiles, ExplainAgreesWithScan) {
  const std::filesystem::path samples = TestBinaryDirectory() / "sample-files";
  size_t detected = 0;
  for (const auto& entry : std::filesystem::directory_iterator(samples)) {
    const std::string file = platform::PathToUtf8(entry.path());
    detected += ExpectExplainAgreesWithScan({}, file, ToolOptions{}).empty() ? 0 : 1;
  }
  EXPECT_GE(detected, 5u) << "the sample files no longer show the default library at work";
}

TEST_F(ScanToolTest, ExplainShowsOccurrencesAndNodeValues) {
  const std::string wide("w\0i\0d\0e\0-\0m\0a\0r\0k\0e\0r\0", 22);
  Write("mixed.bin", "xx VORBASK-TEST-MARKER yy " + wide + " probable-thing");
  const ToolRun run = RunTool({"explain", "-l", "lib.vlb", "mixed.bin"}, In(dir_.path()));
  EXPECT_EQ(run.status, 1) << run.err;
  const std::vector<std::string> lines = Lines(run.out);
  for (const char* expected : {
           "  sig 1 \"VORBASK-TEST-MARKER\": 1 occurrence at 3",
           "  sig 3 \"wide-marker\" +utf16: 1 occurrence at 26 (UTF-16)",
           "rule 2 \"Suspicious.Probable\" = 0.6  => detection, level 2",
           "  mul = 0.6",
           "    sig 2 \"probable-thing\" = 1",
           "rule 4 \"Combo\" = 1  => detection, level 1",
           "    rule 2 \"Suspicious.Probable\" = 0.6",
           "rule 5 \"Evil\\x0AName\" = 0",
       }) {
    EXPECT_THAT(lines, Contains(expected));
  }
  EXPECT_THAT(ExplainedDetections(run.out),
              ElementsAreArray({"Test.Marker (level 1)", "Suspicious.Probable (level 2)",
                                "Wide.Marker (level 1)", "Combo (level 1)"}));
}

#if !defined(_WIN32)

// Waits until the tool has written text to standard output.
bool WaitForOutput(const InteractiveTool& tool, const std::string& text) {
  for (int i = 0; i < 200; ++i) {
    if (tool.OutputSoFar().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

TEST_F(ScanToolTest, CtrlCStopsWithTheSummarySoFar) {
  // qemu-user's signal emulation breaks a thread join that SIGINT interrupts
  // (the join fails with EDEADLK); the native builds test this path.
  if (ToolRunsUnderEmulator()) GTEST_SKIP() << "signals under qemu-user";
  InteractiveTool tool({"scan", "-l", "lib.vlb", "--files-from", "-"}, dir_.path(), false);
  tool.Write("tree/marked.txt\n");
  ASSERT_TRUE(WaitForOutput(tool, "Test.Marker"));
  // The tool now waits for more names on its standard input.
  tool.Interrupt();
  const ToolRun run = tool.Wait();
  EXPECT_EQ(run.status, 2);
  EXPECT_THAT(run.err, HasSubstr("interrupted"));
  EXPECT_EQ(SummaryCount(run.err, "files scanned"), 1);
  EXPECT_EQ(SummaryCount(run.err, "detections"), 1);
}

TEST_F(ScanToolTest, ProgressLineOnlyOnATerminal) {
  const std::regex progressLine("\r[0-9]+ files? scanned, ");
  for (const bool wanted : {true, false}) {
    std::vector<std::string> args = {"scan", "-l", "lib.vlb", "--files-from", "-"};
    if (!wanted) args.push_back("--no-progress");
    InteractiveTool tool(args, dir_.path(), true);
    tool.Write("tree/marked.txt\n");
    ASSERT_TRUE(WaitForOutput(tool, "Test.Marker"));
    std::this_thread::sleep_for(std::chrono::milliseconds(700));  // a few refreshes
    const ToolRun run = tool.Wait();
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(std::regex_search(run.err, progressLine), wanted) << run.err;
    EXPECT_THAT(run.err, HasSubstr("files scanned"));
  }
  // Not a terminal: no progress line even without --no-progress.
  const ToolRun plain = RunTool({"scan", "-l", "lib.vlb", "tree/marked.txt"}, In(dir_.path()));
  EXPECT_THAT(plain.err, Not(HasSubstr("\r")));
}

// Output that cannot be written stops the scan at the first failed write:
// one message, no summary, status 2.
TEST_F(ScanToolTest, AFailedWriteStopsTheScanWithOneMessage) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  ToolOptions full;
  full.outputFile = "/dev/full";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"tree"}, {"--json", "tree", "tree"}, {"--infected", "tree"}}) {
    const ToolRun run = Scan(args, full);
    EXPECT_EQ(run.status, 2) << args[0];
    EXPECT_EQ(run.err, "vorbask: cannot write to standard output: No space left on device\n")
        << args[0];
  }
}

#if defined(__linux__)
// A large (mapped) file that becomes shorter while it is scanned is an error
// that names it; every other file is scanned and the summary printed. When
// it shrinks is up to the timing, so each run must hold whichever way it
// went; a few runs with later and later cuts meet the shrink mid-scan.
TEST_F(ScanToolTest, AFileThatBecomesShorterWhileScannedIsAnErrorAndTheRunGoesOn) {
  // qemu-user never completes a read past the end of a mapped file.
  if (ToolRunsUnderEmulator()) GTEST_SKIP() << "faults in file mappings under qemu-user";
  const std::filesystem::path shrinking = dir_.path() / "shrinking.bin";
  const std::string errorLine =
      "shrinking.bin: ERROR (the file became shorter while it was being read)";
  bool metMidScan = false;
  for (int attempt = 0; attempt < 6 && !metMidScan; ++attempt) {
    std::filesystem::remove(shrinking);
    { std::ofstream create(shrinking); }
    std::filesystem::resize_file(shrinking, uint64_t{256} << 20);  // sparse: reads as zeros
    std::thread shrinker([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(10 << attempt));
      std::filesystem::resize_file(shrinking, 4096);
    });
    const ToolRun run = Scan({"shrinking.bin", "tree"});
    shrinker.join();
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_FALSE(lines.empty()) << run.err;
    EXPECT_THAT(lines.front(), AnyOf("shrinking.bin: OK", errorLine));
    EXPECT_THAT(std::vector<std::string>(lines.begin() + 1, lines.end()),
                ElementsAreArray(WithNativePaths(kTreeLines)));
    EXPECT_EQ(SummaryCount(run.err, "files scanned"), lines.front() == errorLine ? 7 : 8)
        << run.err;
    EXPECT_EQ(run.status, lines.front() == errorLine ? 2 : 1);
    metMidScan = lines.front() == errorLine;
  }
  if (!metMidScan) std::printf("note: no run met the shrink mid-scan\n");
}
#endif

#endif

}  // namespace
}  // namespace vorbask::testing
