// The tool as a user runs it: build, dump, check; exit statuses, messages,
// what is (not) written.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "library/signature_library.h"
#include "platform/files.h"
#include "support/damaged_libraries.h"
#include "support/module_loader.h"
#include "support/sample_sources.h"
#include "support/temp_dir.h"
#include "support/tool_process.h"
#include "tool/tool_fixture.h"
#include "vorbask.h"

namespace vorbask {
namespace {

using testing::Args;
using testing::Contains;
using testing::Read;
using testing::RunTool;
using testing::ToolRun;
using testing::WriteText;

// Builds all sample sources into one library, checks it, dumps it as source, and rebuilds the
// dump. Identical bytes show that the dump keeps everything the build puts into the library.
TEST(Tool, SamplesBuildCheckDumpAndBuildBackIdentically) {
  const testing::TempDir dir;
  const std::string library = dir.File(VORBASK_DEFAULT_LIBRARY);
  // Args appends lists, giving build, then every sample path, then -o and the library.
  ToolRun run = RunTool(Args({"build"}, Args(testing::SampleSourcePaths(), {"-o", library})));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");

  run = RunTool({"check", library});
  EXPECT_EQ(run.status, 0) << run.err;
  // 36 signatures and 14 rules are the counts the sample sources produce; check prints them
  // together with the build time.
  EXPECT_TRUE(Contains(run.out,
                       "the module loads this library: 36 signatures, 14 rules, built "
                       "2026-01-01T00:00:00Z"))
      << run.out;
  EXPECT_TRUE(Contains(run.out, "\nsearch window: 4 bytes (")) << run.out;
  EXPECT_TRUE(Contains(run.out, "\npatterns by length: 4 bytes: 2, ")) << run.out;

  run = RunTool({"dump", library, "--source"});
  ASSERT_EQ(run.status, 0) << run.err;
  // The dump is saved to a file, because build takes its sources as file paths.
  const std::string source = WriteText(dir, "dumped.vrs", run.out);
  const std::string rebuilt = dir.File("rebuilt.vlb");
  run = RunTool({"build", source, "-o", rebuilt});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Read(rebuilt), Read(library));
}

// The library shipped beside the test binaries must load and must equal a fresh build of the
// samples, so it cannot drift from them.
TEST(Tool, TheDefaultLibraryLiesBesideTheModuleAndMatchesTheSamples) {
  const std::string beside = (testing::TestBinaryDirectory() / VORBASK_DEFAULT_LIBRARY).string();
  EXPECT_EQ(RunTool({"check", beside}).status, 0);
  const testing::TempDir dir;
  const std::string library = dir.File("fresh.vlb");
  ASSERT_EQ(RunTool(Args({"build"}, Args(testing::SampleSourcePaths(), {"-o", library}))).status,
            0);
  EXPECT_EQ(Read(library), Read(beside));
}

// The tool takes its arguments as UTF-8 on every platform; on Windows, `check`
// must hand the loader the ANSI form of the path, as the module does.
TEST(Tool, PathsBeyondAscii) {
  const testing::TempDir dir;
  // The u8 literal gives a file name with a non-ASCII letter; PathToUtf8 turns the path into the
  // UTF-8 string the tool's arguments expect.
  const std::string library = platform::PathToUtf8(dir.path() / u8"gr\u00FCn.vlb");
  ASSERT_EQ(RunTool(Args({"build"}, Args(testing::SampleSourcePaths(), {"-o", library}))).status,
            0);
  const ToolRun run = RunTool({"check", library});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(RunTool({"dump", library}).status, 0);
}

TEST(Tool, BuildErrorsArePrintedAndNothingIsWritten) {
  const testing::TempDir dir;
  const std::string source =
      WriteText(dir, "bad.vrs", "signature 1 s = \"abcd\";\nrule 1 r = s and t;\nrule 2 q = (1;\n");
  const std::string library = WriteText(dir, "old.vlb", "previous content");
  const ToolRun run = RunTool({"build", source, "-o", library});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, source +
                         ":2:18: error: no signature or rule is named 't'\n"
                         "rule 1 r = s and t;\n"
                         "                 ^\n" +
                         source +
                         ":3:14: error: expected ')', found ';'\n"
                         "rule 2 q = (1;\n"
                         "             ^\n"
                         "2 errors, 0 warnings\n");
  // The old library keeps its 16 bytes exactly, so a failed build leaves the previous output
  // untouched.
  EXPECT_EQ(Read(library), Bytes({'p', 'r', 'e', 'v', 'i', 'o', 'u', 's', ' ', 'c', 'o', 'n', 't',
                                  'e', 'n', 't'}));
  // No temporary file is left behind either.
  EXPECT_EQ(testing::Names(dir.path()), std::vector<std::string>({"bad.vrs", "old.vlb"}));
}

TEST(Tool, TheSameSourceGivenTwiceIsOneError) {
  const testing::TempDir dir;
  const std::string source =
      WriteText(dir, "one.vrs", "signature 1 s = \"ab\";\nrule 1 r reportable = s;\n");
  const std::string library = dir.File("out.vlb");
  // "./one.vrs" spells the same file differently, so the repeat must be found by file identity,
  // not by comparing strings.
  const std::string sameFile = platform::PathToUtf8(dir.path() / "." / "one.vrs");
  const ToolRun run = RunTool({"build", source, sameFile, "-o", library});
  EXPECT_EQ(run.status, 2);
  // One error for the repeat, nothing about the declarations it repeats; the
  // warnings of the file all the same; and the count at the end.
  EXPECT_EQ(run.err, "vorbask: error: " + sameFile + " is the same file as " + source +
                         ": each source file is compiled once\n" + source +
                         ":1:17: warning: a pattern of 2 bytes is tried at every position of every "
                         "scan\n"
                         "signature 1 s = \"ab\";\n"
                         "                ^\n"
                         "1 error, 1 warning\n");
  EXPECT_FALSE(std::filesystem::exists(library));
}

TEST(Tool, WerrorTurnsWarningsIntoFailure) {
  const testing::TempDir dir;
  // A signature that no rule uses draws a warning; column 11 is where its id starts, after
  // "signature ".
  const std::string source = WriteText(dir, "warn.vrs", "signature 1 = \"abcd\";\n");
  const std::string library = dir.File("out.vlb");
  ToolRun run = RunTool({"build", source, "-o", library});
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(Contains(run.err, source + ":1:11: warning: signature 1 is not used by any rule"))
      << run.err;
  EXPECT_TRUE(std::filesystem::exists(library));
  // The library is removed so that the --werror run's result can be judged by whether the file
  // exists.
  std::filesystem::remove(library);
  run = RunTool({"build", "--werror", source, "-o", library});
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(Contains(run.err, source + ":1:11: error: signature 1 is not used by any rule"))
      << run.err;
  EXPECT_FALSE(std::filesystem::exists(library));
}

TEST(Tool, RebuildsAreByteIdenticalAndTakeSourceDateEpoch) {
  const testing::TempDir dir;
  const std::string source =
      WriteText(dir, "timeless.vrs", "signature 1 s = \"abcd\"; rule 1 r reportable = s;\n");
  testing::ToolOptions epoch;
  // SOURCE_DATE_EPOCH gives the build time in place of the clock, so two builds of the same source
  // must match byte for byte.
  epoch.environment = {{"SOURCE_DATE_EPOCH", "1700000000"}};
  ASSERT_EQ(RunTool({"build", source, "-o", dir.File("1.vlb")}, epoch).status, 0);
  ASSERT_EQ(RunTool({"build", source, "-o", dir.File("2.vlb")}, epoch).status, 0);
  EXPECT_EQ(Read(dir.File("1.vlb")), Read(dir.File("2.vlb")));
  const ToolRun dump = RunTool({"dump", dir.File("1.vlb")});
  // The dump shows, in UTC, the moment 1700000000 seconds after the Unix epoch.
  EXPECT_TRUE(Contains(dump.out, "build time   2023-11-14T22:13:20Z")) << dump.out;

  testing::ToolOptions badEpoch;
  badEpoch.environment = {{"SOURCE_DATE_EPOCH", "yesterday"}};
  // A value that is not a number is one error with its count line, status 2, and no library
  // written.
  const ToolRun bad = RunTool({"build", source, "-o", dir.File("3.vlb")}, badEpoch);
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.err,
            "vorbask: error: SOURCE_DATE_EPOCH is 'yesterday', not a number of seconds since "
            "1970-01-01\n1 error, 0 warnings\n");
  EXPECT_FALSE(std::filesystem::exists(dir.File("3.vlb")));
}

// check names the loader's own reason for every damaged file of the loader's
// table.
TEST(Tool, CheckNamesTheFailingCheckOfEachDamagedFile) {
  const testing::TempDir dir;
  // Each entry of the table is written to the same path in turn, replacing the previous one.
  for (const testing::DamagedLibrary& damaged : testing::DamagedLibraries()) {
    const std::string path = dir.Write("damaged.vlb", damaged.file);
    LibraryDiagnosis why;
    SignatureLibraryLoad(path.c_str(), &why);
    // First confirms that the loader still fails this file at the check the table expects, so a
    // mismatch points at the table rather than at the tool.
    ASSERT_EQ(why.check, damaged.expected) << damaged.name;
    const ToolRun run = RunTool({"check", path});
    // Some table entries are meant to load; for those, check must succeed and print nothing on
    // standard error.
    if (damaged.expected == LibraryCheck::kOk) {
      EXPECT_EQ(run.status, 0) << damaged.name << run.err;
      EXPECT_EQ(run.err, "") << damaged.name;
    } else {
      EXPECT_EQ(run.status, 2) << damaged.name;
      EXPECT_EQ(run.err, "vorbask: " + path + ": " + DescribeLibraryDiagnosis(why) + "\n")
          << damaged.name;
    }
  }
}

TEST(Tool, CheckMessagesCarryTheValues) {
  const testing::TempDir dir;
  // Finds a table entry by its name. An unknown name returns "no such case", which none of the
  // expected texts contains, so a renamed entry makes the test fail.
  const auto checkOf = [&](const char* name) {
    for (const testing::DamagedLibrary& damaged : testing::DamagedLibraries()) {
      if (damaged.name == name) return RunTool({"check", dir.Write("lib.vlb", damaged.file)}).err;
    }
    return std::string("no such case");
  };
  EXPECT_TRUE(Contains(checkOf("last envelope byte changed"),
                       ": the envelope signature differs at byte 15\n"));
  EXPECT_TRUE(Contains(checkOf("rule section one byte beyond totalSize"),
                       ": the rule section [156, 185) ends beyond totalSize 184\n"));
  EXPECT_TRUE(Contains(checkOf("pattern runs past its section"),
                       ": record 0 of the signature section runs past its section\n"));
  const std::string crc = checkOf("header byte changed without its CRC");
  EXPECT_TRUE(Contains(crc, ": the header CRC is stored as 0x")) << crc;
  EXPECT_TRUE(Contains(crc, " but computes to 0x")) << crc;
  // The system's own reason ("No such file or directory", "File not found").
  const std::string absent = RunTool({"check", dir.File("absent.vlb")}).err;
  // rfind with position 0 tests for a prefix: the line must begin with the tool name and the path.
  EXPECT_EQ(absent.rfind("vorbask: " + dir.File("absent.vlb") + ": ", 0), 0u) << absent;
  // The reason must be the system's own text, not a generic fallback.
  EXPECT_FALSE(Contains(absent, "the file cannot be opened")) << absent;
}

TEST(Tool, DumpAsTextAndJson) {
  const testing::TempDir dir;
  const std::string source =
      WriteText(dir, "small.vrs",
                "build-time \"2024-05-01T12:00:00Z\";\n"
                "signature 17 head exact-case utf16 aux {01 02} = \"X5O\\\"!\";\n"
                "signature 18 bin = {4D 5A 90 00 03 00};\n"
                "rule 100 test \"Test \\xE9\" reportable = head and not bin;\n"
                "rule 101 raw code {FF};\n");
  const std::string library = dir.File("small.vlb");
  ASSERT_EQ(RunTool({"build", source, "-o", library}).status, 0);

  const ToolRun text = RunTool({"dump", library});
  ASSERT_EQ(text.status, 0) << text.err;
  for (const char* line :
       {"build time   2024-05-01T12:00:00Z\n", "signatures   2 in [128, ", "rules        2 in [",
        "signature 17 head exact-case utf16 aux {01 02} = \"X5O\\\"!\"\n",
        "signature 18 bin = {4D 5A 90 00 03 00}\n",
        "rule 100 test \"Test \\xE9\" reportable = head and not bin\n",
        "rule 101 raw code {FF}\n"}) {
    EXPECT_TRUE(Contains(text.out, line)) << line << "\n" << text.out;
  }

  const ToolRun json = RunTool({"dump", library, "--json"});
  ASSERT_EQ(json.status, 0) << json.err;
  // The byte E9 is not valid UTF-8, so the JSON name shows the replacement character U+FFFD (EF BF
  // BD), while nameHex keeps the raw bytes.
  for (const char* part :
       {"\"buildTime\": \"2024-05-01T12:00:00Z\"", "\"signatureCount\": 2", "\"id\": 17",
        "\"flagWords\": [\n        \"exact-case\",\n        \"utf16\"\n      ]",
        "\"patternHex\": \"58354F2221\"", "\"auxHex\": \"0102\"", "\"name\": \"Test \xEF\xBF\xBD\"",
        "\"nameHex\": \"5465737420E9\"", "\"expression\": \"head and not bin\"",
        "\"sourceName\": \"head\"", "\"expression\": null", "\"codeHex\": \"FF\""}) {
    EXPECT_TRUE(Contains(json.out, part)) << part << "\n" << json.out;
  }
}

TEST(Tool, DumpRefusesWhatTheModuleRejects) {
  const testing::TempDir dir;
  for (const testing::DamagedLibrary& damaged : testing::DamagedLibraries()) {
    // Only entries that fail the header CRC check are used here.
    if (damaged.expected != LibraryCheck::kHeaderCrc) continue;
    const std::string path = dir.Write("bad.vlb", damaged.file);
    const ToolRun run = RunTool({"dump", path, "--source"});
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(Contains(run.err, "vorbask: " + path + ": the header CRC is stored as")) << run.err;
    // Nothing reaches standard output: dump refuses before it prints any part of the source.
    EXPECT_EQ(run.out, "");
  }
}

// Records that share an id are all searched, but a reference reads the one
// the module's lookup finds: explain names that one, as the module decides.
TEST(Tool, ExplainShowsWhichRecordOfASharedIdReferencesRead) {
  const testing::TempDir dir;
  const std::string source = WriteText(dir, "shared.vrs",
                                       "signature 17 = \"first-pattern\";\n"
                                       "signature 17 duplicate-id = \"second-pattern\";\n"
                                       "rule 1 \"Uses.17\" reportable = sig(17);\n");
  const std::string library = dir.File("shared.vlb");
  ASSERT_EQ(RunTool({"build", source, "-o", library}).status, 0);
  const SignatureLibraryPtr loaded = SignatureLibraryLoad(library.c_str());
  ASSERT_NE(loaded, nullptr);
  // Which of the two records the lookup returns is asked of the module, not assumed, so the
  // expectations below hold either way.
  const int32_t read = SignatureLibraryFindSignature(loaded.get(), 17);
  ASSERT_GE(read, 0);
  const SignatureRecord& record = loaded->signatures[static_cast<size_t>(read)];
  const std::string readPattern(reinterpret_cast<const char*>(loaded->Pattern(record)),
                                record.patternLength);
  const bool firstIsRead = readPattern == "first-pattern";

  const std::string file = WriteText(dir, "data.txt", "xx first-pattern yy");
  const ToolRun run = RunTool({"explain", "-l", library, file});
  // In "xx first-pattern yy" the pattern starts at offset 3. The rule matches, and the status is
  // 1, only when the record that references read is the first one.
  EXPECT_EQ(run.status, firstIsRead ? 1 : 0) << run.err;
  EXPECT_TRUE(Contains(run.out, "  sig 17 \"" + readPattern + "\"  <- references read this one\n"))
      << run.out;
  // When the second record is the one read, the first is still searched and found at 3, but no
  // rule reads it.
  EXPECT_EQ(Contains(run.out, "\"first-pattern\": 1 occurrence at 3 (read by no rule"),
            !firstIsRead)
      << run.out;
  EXPECT_TRUE(Contains(run.out, "  sig 17 \"" + readPattern +
                                    "\" (a shared id: this is the record references read) = " +
                                    (firstIsRead ? "1" : "0") + "\n"))
      << run.out;
}

TEST(Tool, UsageErrors) {
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"build"}, "build: name the rule sources to compile (try 'vorbask build --help')"},
      {{"build", "x.vrs"}, "build: name the library to write with -o (try 'vorbask build --help')"},
      {{"build", "x.vrs", "-o"}, "build: option '-o' needs a value (LIBRARY)"},
      {{"build", "x.vrs", "-o", "a.vlb", "--output=b.vlb"},
       "build: option -o/--output given more than once"},
      {{"build", "x.vrs", "--fast", "-o", "y"}, "build: unknown option '--fast'"},
      {{"build", "--werror=yes", "x.vrs", "-o", "y"}, "build: option --werror takes no value"},
      {{"dump"}, "dump: name one library"},
      {{"dump", "a", "--json", "--source"}, "dump: --json and --source cannot be combined"},
      {{"check", "a", "b"}, "check: name one library"},
      {{"check", "-x", "a"}, "check: unknown option '-x'"},
      {{"pack", "a"}, "pack: name the file to write with -o"},
      {{"unpack", "a", "b", "-o", "c"}, "unpack: name one input file"},
      {{"explain", "-l"}, "explain: option '-l' needs a value (LIBRARY)"},
      {{"help", "frobnicate"}, "help: there is no command 'frobnicate'"},
      {{"frobnicate"}, "unknown command 'frobnicate' (try 'vorbask --help')"},
  };
  // Every usage error gives status 2, exactly one line that starts with "vorbask: " and the
  // message, and nothing on standard output.
  for (const auto& c : cases) {
    const ToolRun run = RunTool(c.args);
    EXPECT_EQ(run.status, 2) << c.message;
    EXPECT_TRUE(run.err.rfind(std::string("vorbask: ") + c.message, 0) == 0) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(run.out, "");
  }
  // A missing source is reported under its own name; the system's reason that follows is not
  // matched exactly.
  const ToolRun missing = RunTool({"build", "no-such-file.vrs", "-o", "out.vlb"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_TRUE(Contains(missing.err, "vorbask: no-such-file.vrs: ")) << missing.err;
}

#if !defined(_WIN32)
// Output that cannot be written is an error, whatever the command.
TEST(Tool, AFailedWriteToStandardOutputIsAnError) {
  // Opening /dev/full succeeds but every write fails with "no space left", which is the reason the
  // expected message carries.
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  const std::string library = (testing::TestBinaryDirectory() / VORBASK_DEFAULT_LIBRARY).string();
  const std::vector<std::string> commands[] = {
      {"--help"},
      {"help", "scan"},
      {"check", library},
      {"dump", library},
      {"explain", library},  // any file will do
      {"scan", "--no-summary", library},
  };
  testing::ToolOptions full;
  full.outputFile = "/dev/full";
  for (const std::vector<std::string>& args : commands) {
    const ToolRun run = RunTool(args, full);
    EXPECT_EQ(run.status, 2) << args[0];
    EXPECT_EQ(run.err, "vorbask: cannot write to standard output: No space left on device\n")
        << args[0];
  }
}
#endif

// Every command has its help, the same through --help, -h and `vorbask help`.
TEST(Tool, HelpOnEveryCommand) {
  const ToolRun list = RunTool({"--help"});
  EXPECT_EQ(list.status, 0);
  EXPECT_EQ(RunTool({"help"}).out, list.out);
  for (const char* command :
       {"build", "dump", "check", "pack", "unpack", "scan", "explain", "help"}) {
    // The list shows each command on a line of its own, indented by two spaces and followed by a
    // space.
    EXPECT_TRUE(Contains(list.out, std::string("\n  ") + command + " ")) << command;
    const ToolRun help = RunTool({command, "--help"});
    EXPECT_EQ(help.status, 0) << command;
    EXPECT_EQ(help.err, "") << command;
    EXPECT_EQ(help.out.rfind(std::string("usage: vorbask ") + command + " ", 0), 0u) << help.out;
    const std::string usage = help.out.substr(0, help.out.find('\n'));
    // The first line of a command's help is its usage, which must contain no double spaces.
    EXPECT_FALSE(Contains(usage, "  ")) << usage;
    EXPECT_TRUE(Contains(help.out, "  -h, --help ")) << command;
    EXPECT_EQ(RunTool({command, "-h"}).out, help.out) << command;
    EXPECT_EQ(RunTool({"help", command}).out, help.out) << command;
  }
  // Without a command: the list, on standard error, as a usage error.
  const ToolRun bare = RunTool({});
  EXPECT_EQ(bare.status, 2);
  EXPECT_EQ(bare.err, list.out);
}

}  // namespace
}  // namespace vorbask
