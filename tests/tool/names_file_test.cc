// The names file beside a library: what `build` writes, and what the commands
// that show records make of it when it is there, missing, written for
// another build, or damaged.
#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "support/tool_process.h"
#include "tool/tool_fixture.h"

namespace vorbask {
namespace {

namespace fs = std::filesystem;
using testing::Contains;
using testing::Read;
using testing::RunTool;
using testing::ToolRun;
using testing::WriteText;

// The rule needs both signatures, so a sample holding both strings is detected; marker_head,
// marker_tail and marker_rule are the source names that a valid names file carries and that the
// tests look for in output.
constexpr char kSource[] =
    "build-time \"2026-01-01\";\n"
    "signature 1 marker_head exact-case = \"HEAD-OF-THE-MARKER\";\n"
    "signature 2 marker_tail exact-case = \"TAIL-OF-THE-MARKER\";\n"
    "rule 1 marker_rule \"Test.Marker\" reportable = marker_head and marker_tail;\n";

// kDirectory puts a directory where the names file should be, so reading it fails instead of
// parsing it.
enum class NamesState { kFresh, kMissing, kStale, kDamaged, kDirectory };

class NamesFile : public ::testing::Test {
 protected:
  // Builds lib.vlb from kSource; without --no-names, build also writes lib.vlb.names beside it,
  // which the tests below read.
  void SetUp() override {
    source_ = WriteText(dir_, "rules.vrs", kSource);
    library_ = dir_.File("lib.vlb");
    names_ = library_ + ".names";
    sample_ = WriteText(dir_, "sample.txt", "xx HEAD-OF-THE-MARKER yy TAIL-OF-THE-MARKER zz");
    const ToolRun run = RunTool({"build", source_, "-o", library_});
    ASSERT_EQ(run.status, 0) << run.err;
  }

  // Puts the names file into the state; the library stays the one built.
  void Make(NamesState state) {
    switch (state) {
      case NamesState::kFresh:
        break;
      case NamesState::kMissing:
        fs::remove(names_);
        break;
      case NamesState::kStale: {
        // The names of the last build, beside a library rebuilt since
        // without them.
        const std::string changed = WriteText(
            dir_, "changed.vrs", std::string(kSource) + "signature 3 extra = \"more!\";\n");
        // The same library path is rebuilt with an extra signature while --no-names leaves the
        // earlier names file in place, so the two no longer belong together.
        ASSERT_EQ(RunTool({"build", changed, "--no-names", "-o", library_}).status, 0);
        break;
      }
      case NamesState::kDamaged: {
        Bytes bytes = Read(names_);
        bytes.resize(bytes.size() - 1);  // the last line loses its newline
        dir_.Write("lib.vlb.names", bytes);
        break;
      }
      case NamesState::kDirectory:
        fs::remove(names_);
        // The file is removed first because create_directory cannot turn an existing file into a
        // directory.
        fs::create_directory(names_);
        break;
    }
  }

  testing::TempDir dir_;
  std::string source_, library_, names_, sample_;
};

// Every state of the names file is crossed with every command that shows records: standard output
// must hold the named form only for a fresh names file, and standard error must start with the
// state's message.
TEST_F(NamesFile, EveryCommandShowsTheNamesOnlyWhenTheyBelongToTheLibrary) {
  const struct {
    NamesState state;
    bool named;
    std::string err;  // what standard error says of the names file
  } states[] = {
      {NamesState::kFresh, true, ""},
      {NamesState::kMissing, false, ""},
      {NamesState::kStale, false,
       "vorbask: note: LIB.names: it was written for another build of the library; ignored\n"},
      {NamesState::kDamaged, false,
       "vorbask: warning: LIB.names: damaged: line 5: the line is cut short; ignored\n"},
      {NamesState::kDirectory, false, "vorbask: warning: LIB.names: cannot be read: "},
  };
  // Each command has its exit status and one line expected in standard output with names and one
  // without; explain and scan exit 1 on the sample, which holds both marker strings.
  const struct {
    std::vector<std::string> args;
    int status;
    std::string named;    // in standard output with the names
    std::string unnamed;  // in standard output without them
  } commands[] = {
      {{"dump", "LIB"}, 0, "signature 1 marker_head exact-case", "signature 1 exact-case"},
      {{"dump", "--json", "LIB"},
       0,
       "\"sourceName\": \"marker_head\"",
       "\"name\": \"Test.Marker\""},
      {{"dump", "--source", "LIB"},
       0,
       "rule 1 marker_rule \"Test.Marker\" reportable = marker_head and marker_tail;",
       "rule 1 Test.Marker reportable = sig(1) and sig(2);"},
      {{"check", "LIB"}, 0, "names: 3 of its records named by LIB.names", "built 2026"},
      {{"explain", "-l", "LIB", "SAMPLE"},
       1,
       "rule 1 marker_rule \"Test.Marker\" = 1  => detection",
       "rule 1 \"Test.Marker\" = 1  => detection"},
      {{"scan", "--show-matches", "-l", "LIB", "SAMPLE"},
       1,
       "    sig 1 marker_head \"HEAD-OF-THE-MARKER\" exact-case: 1 occurrence, first at 3",
       "    sig 1 \"HEAD-OF-THE-MARKER\" exact-case: 1 occurrence, first at 3"},
      {{"scan", "--json", "--show-matches", "-l", "LIB", "SAMPLE"},
       1,
       "{\"signature\":1,\"name\":\"marker_head\",\"pattern\":",
       "{\"signature\":1,\"pattern\":"},
  };
  for (const auto& state : states) {
    // SetUp is called again for each state so it starts from a freshly built library and names
    // file; otherwise kStale's rebuilt library or kDirectory's directory would carry into the next
    // state.
    SetUp();
    Make(state.state);
    for (const auto& command : commands) {
      std::vector<std::string> args;
      std::string line;
      for (const std::string& arg : command.args) {
        // "LIB" and "SAMPLE" become the fixture's paths, while line keeps the short words for
        // failure messages.
        args.push_back(arg == "LIB" ? library_ : arg == "SAMPLE" ? sample_ : arg);
        line += " " + arg;
      }
      ToolRun run = RunTool(args);
      const std::string what =
          line + " with names " + std::to_string(static_cast<int>(state.state));
      EXPECT_EQ(run.status, command.status) << what << "\n" << run.err;
      std::string expected = state.named ? command.named : command.unnamed;
      // Only the first "LIB" is replaced: "names: 3 of its records named by LIB.names" becomes the
      // library path followed by ".names".
      if (const size_t at = expected.find("LIB"); at != std::string::npos) {
        expected.replace(at, 3, library_);
      }
      EXPECT_TRUE(Contains(run.out, expected)) << what << "\n" << run.out;
      // Without valid names, no source name such as marker_head may appear anywhere in standard
      // output.
      if (!state.named) {
        EXPECT_FALSE(Contains(run.out, "marker_")) << what << "\n" << run.out;
      }
      if (command.args[0] == "scan") continue;  // its summary goes to standard error too
      std::string err = state.err;
      if (const size_t at = err.find("LIB"); at != std::string::npos) err.replace(at, 3, library_);
      // For kFresh and kMissing the message is empty, so this prefix check passes and the size
      // check below requires standard error to be empty.
      EXPECT_EQ(run.err.substr(0, err.size()), err) << what;
      // The directory's read error goes on past the expected prefix, so only that prefix is
      // compared; every other state must print exactly its message and nothing more.
      if (state.state != NamesState::kDirectory) {
        EXPECT_EQ(run.err.size(), err.size()) << what;
      }
    }
  }
}

// Dumping the library as source and building that text again must give byte-identical library and
// names files, so the dump keeps every name and option that shapes either one.
TEST_F(NamesFile, DumpedSourceBuildsBackTheLibraryAndTheNamesFile) {
  const ToolRun dump = RunTool({"dump", "--source", library_});
  ASSERT_EQ(dump.status, 0) << dump.err;
  const std::string dumped = WriteText(dir_, "dumped.vrs", dump.out);
  const std::string rebuilt = dir_.File("rebuilt.vlb");
  ASSERT_EQ(RunTool({"build", dumped, "-o", rebuilt}).status, 0);
  EXPECT_EQ(Read(rebuilt), Read(library_));
  EXPECT_EQ(Read(rebuilt + ".names"), Read(names_));
}

TEST_F(NamesFile, BuildWritesTheNamesUnderTheOutputRules) {
  const Bytes bytes = Read(names_);
  const std::string text(bytes.begin(), bytes.end());
  // The names file opens with its format line, then the library's size in bytes; the rest of that
  // line is not checked here.
  const std::string head =
      "vorbask-names 1\nlibrary " + std::to_string(Read(library_).size()) + " ";
  EXPECT_EQ(text.substr(0, head.size()), head) << text;
  // Records are listed by position from 0, not by source id: source signature 1 marker_head
  // appears as signature 0.
  EXPECT_TRUE(Contains(text,
                       "\nsignature 0 marker_head\nsignature 1 marker_tail\n"
                       "rule 0 marker_rule\n"))
      << text;

  // --no-names leaves an existing names file as it was.
  const Bytes before = Read(names_);
  const std::string other = dir_.File("other.vlb");
  // A new output built with --no-names gets no names file at all.
  ASSERT_EQ(RunTool({"build", source_, "--no-names", "-o", other}).status, 0);
  EXPECT_FALSE(fs::exists(other + ".names"));
  ASSERT_EQ(RunTool({"build", source_, "--no-names", "-o", library_}).status, 0);
  EXPECT_EQ(Read(names_), before);

  // A names file that cannot be replaced, or that is one of the sources, is
  // refused before anything is written.
  fs::remove(names_);
  // A directory at the names path makes build fail with status 2 and leaves the existing library's
  // bytes unchanged.
  fs::create_directory(names_);
  const Bytes library = Read(library_);
  ToolRun run = RunTool({"build", source_, "-o", library_});
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(Contains(run.err, names_ + ": is a directory")) << run.err;
  EXPECT_EQ(Read(library_), library);
  const std::string sourceNamed = dir_.File("src.vlb");
  fs::copy_file(source_, sourceNamed + ".names");
  // The input itself sits at the names path of the output, so writing names would overwrite it;
  // build must refuse with status 2 and not create the library.
  run = RunTool({"build", sourceNamed + ".names", "-o", sourceNamed});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "vorbask: " + sourceNamed + ".names: is also an input (" + sourceNamed +
                         ".names); refusing to overwrite it\n");
  EXPECT_FALSE(fs::exists(sourceNamed));
}

// The loaded tables are sorted by id: where ids repeat, each record still
// gets its own name, found by its content, and records that nothing tells
// apart get none rather than a wrong one.
TEST_F(NamesFile, RecordsThatShareAnIdKeepTheirOwnNames) {
  // Ids 17 and 18 each occur twice, allowed by duplicate-id: the two patterns under 17 differ,
  // while the two under 18 are identical.
  const std::string shared = WriteText(dir_, "shared.vrs",
                                       "signature 17 first = \"first-pattern\";\n"
                                       "signature 17 second duplicate-id = \"second-pattern\";\n"
                                       "signature 18 twin = \"twin-pattern\";\n"
                                       "signature 18 twin_copy duplicate-id = \"twin-pattern\";\n"
                                       "rule 1 \"Uses.Both\" reportable = sig(17) or sig(18);\n");
  ASSERT_EQ(RunTool({"build", shared, "-o", library_}).status, 0);
  const std::string data = WriteText(dir_, "data.txt", "first-pattern second-pattern twin-pattern");
  const ToolRun run = RunTool({"explain", "-l", library_, data});
  EXPECT_EQ(run.err, "");
  // The records under 17 are told apart by their patterns and keep their own names; the two under
  // 18 match the same text, so sig 18 is printed with no name.
  for (const char* line : {"  sig 17 first \"first-pattern\"", "  sig 17 second \"second-pattern\"",
                           "  sig 18 \"twin-pattern\""}) {
    EXPECT_TRUE(Contains(run.out, line)) << line << "\n" << run.out;
  }
  // Neither twin nor twin_copy may be attached to sig 18, since nothing shows which record it is.
  EXPECT_FALSE(Contains(run.out, "twin_copy")) << run.out;
  EXPECT_FALSE(Contains(run.out, "sig 18 twin ")) << run.out;
}

}  // namespace
}  // namespace vorbask
