// The files that the tool's commands are given and write: inputs that are
// not regular files, outputs that must not be replaced, writes that fail,
// libraries that the module would refuse.
#include <gtest/gtest.h>

#include <filesystem>

#include "library/signature_library.h"
#include "support/damaged_libraries.h"
#include "support/sample_sources.h"
#include "support/tool_process.h"
#include "tool/tool_fixture.h"

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

namespace vorbask::testing {
namespace {

namespace fs = std::filesystem;

// Each command with IN for its input and OUT for its output.
const std::vector<std::vector<std::string>> kReadingCommands = {
    {"build", "IN", "-o", "OUT"},
    {"dump", "IN"},
    {"dump", "IN", "-o", "OUT"},
    {"check", "IN"},
    {"pack", "IN", "-o", "OUT"},
    {"unpack", "IN", "-o", "OUT"},
    {"scan", "-l", "IN", "--no-summary", "OUT"},
    {"explain", "-l", "IN", "OUT"},
};

// Takes args by value so the shared command table stays untouched. Each "IN" becomes in and each
// "OUT" becomes out; for example {"dump", "IN", "-o", "OUT"} with in "a" and out "b" gives
// {"dump", "a", "-o", "b"}. Every other argument passes through unchanged.
std::vector<std::string> Substitute(std::vector<std::string> args, const std::string& in,
                                    const std::string& out) {
  for (std::string& arg : args) {
    if (arg == "IN") arg = in;
    if (arg == "OUT") arg = out;
  }
  return args;
}

// Each test gets a fresh temporary folder holding a small rule source, the library built from it,
// and that library unpacked into a container, so every reading command has a valid input of its
// own kind.
class ToolFiles : public ::testing::Test {
 protected:
  // Order matters here: unpack reads lib.vlb, so the build must succeed first. ASSERT_EQ in SetUp
  // stops the test when either step fails. The source names its own build time.
  void SetUp() override {
    source_ = WriteText(dir_, "rules.vrs",
                        "build-time \"2024-01-01T00:00:00Z\";\nsignature 1 s = \"abcd\";\n"
                        "rule 1 r \"R\" reportable = s;\n");
    ASSERT_EQ(RunTool({"build", source_, "-o", dir_.File("lib.vlb")}).status, 0);
    library_ = dir_.File("lib.vlb");
    ASSERT_EQ(RunTool({"unpack", library_, "-o", dir_.File("lib.container")}).status, 0);
    container_ = dir_.File("lib.container");
  }

  // Each reading command, given in (one line "vorbask: ...: reason" and
  // status 2 expected, nothing written).
  void ExpectEveryCommandRefuses(const std::string& in, const std::string& reason,
                                 const ToolOptions& options = {}) {
    // One out path serves every command. Reusing it works only because each run is expected to
    // leave it absent, which the last expectation checks.
    for (const std::vector<std::string>& command : kReadingCommands) {
      const std::string out = dir_.File("out");
      const ToolRun run = RunTool(Substitute(command, in, out), options);
      EXPECT_EQ(run.status, 2) << command[0] << " " << run.err;
      EXPECT_TRUE(Contains(run.err, in + ": " + reason)) << command[0] << ": " << run.err;
      // Exactly one newline on standard error means the refusal is a single line, with no usage
      // text or follow-up message after it.
      EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
      EXPECT_FALSE(fs::exists(out)) << command[0];
    }
  }

  TempDir dir_;
  std::string source_;
  std::string library_;
  std::string container_;
};

// The directory case runs on every platform; the FIFO, device and permission cases need POSIX
// calls and device paths.
TEST_F(ToolFiles, InputsThatAreNotRegularFilesAreRefusedInOneLine) {
  const std::string folder = dir_.File("folder");
  fs::create_directory(folder);
  ExpectEveryCommandRefuses(folder, "is a directory");
#if !defined(_WIN32)
  const std::string fifo = dir_.File("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Without a writer: a command that waited on it would never end.
  ExpectEveryCommandRefuses(fifo, "is a FIFO, not a regular file");
  // /dev/null opens and reads as empty, so only a check of the file's type tells it apart from an
  // empty regular file.
  ExpectEveryCommandRefuses("/dev/null", "is a character device, not a regular file");

  // Readable only with root's privilege, which the tool runs without.
  const std::string locked = dir_.File("locked.vlb");
  fs::copy_file(library_, locked);
  // With every permission bit removed, opening the copy for reading fails unless the process has
  // privileges that override file modes.
  fs::permissions(locked, fs::perms::none);
  ToolOptions unprivileged;
  unprivileged.withoutReadPrivilege = true;
  ExpectEveryCommandRefuses(locked, "Permission denied", unprivileged);

  // A device named to scan or explain is an error too; a pipe is read.
  EXPECT_TRUE(Contains(RunTool({"scan", "-l", library_, "/dev/zero"}).out,
                       "/dev/zero: ERROR (is a character device, not a regular file)"));
  // explain stops with this one line on standard error, whereas scan above reports the same reason
  // for that file on standard output.
  EXPECT_EQ(RunTool({"explain", "-l", library_, "/dev/zero"}).err,
            "vorbask: /dev/zero: is a character device, not a regular file\n");
#endif
}

// The output names one of the inputs, by another spelling or another link.
TEST_F(ToolFiles, AnOutputThatIsAnInputIsRefused) {
  // Both pairs name the same file. The second goes through a "." component, so only comparing the
  // files themselves, not the strings, can match it.
  std::vector<std::pair<std::string, std::string>> sameFiles = {
      {source_, source_},
      {source_, (dir_.path() / "." / "rules.vrs").string()},
  };
  std::error_code failure;
  // Links cannot be made everywhere, so each pair is added only when its link was created. The
  // relative target resolves against the link's own folder.
  fs::create_symlink("rules.vrs", dir_.path() / "link.vrs", failure);
  if (!failure) sameFiles.emplace_back(source_, dir_.File("link.vrs"));
  // The error_code overload clears failure on success, so a failed symlink does not keep this pair
  // out. The roles are reversed here: the hard link is the input and the original is the output.
  fs::create_hard_link(source_, dir_.path() / "hard.vrs", failure);
  if (!failure) sameFiles.emplace_back(dir_.File("hard.vrs"), source_);
  // Content and folder listing are taken before any run, so the checks can show that neither the
  // source nor the folder changed.
  const Bytes before = Read(source_);
  const std::vector<std::string> names = Names(dir_.path());
  for (const auto& [in, out] : sameFiles) {
    const ToolRun run = RunTool({"build", in, "-o", out});
    EXPECT_EQ(run.status, 2) << out;
    // The message names the output first, then the input in parentheses, each spelled as it was
    // given.
    EXPECT_EQ(run.err,
              "vorbask: " + out + ": is also an input (" + in + "); refusing to overwrite it\n");
    EXPECT_EQ(Read(source_), before);
  }
  // The same refusal holds for the other writing commands, each given its own input as its output.
  for (const auto& command : {std::vector<std::string>{"pack", container_, "-o", container_},
                              {"unpack", library_, "-o", library_},
                              {"dump", library_, "-o", library_}}) {
    EXPECT_EQ(RunTool(command).status, 2) << command[0];
  }
  EXPECT_EQ(Names(dir_.path()), names);  // not even a temporary file
}

// A directory or a FIFO at the output path makes build fail with status 2. The final check shows
// that the FIFO is still in place afterwards.
TEST_F(ToolFiles, OnlyARegularFileIsReplaced) {
  fs::create_directory(dir_.path() / "folder");
  std::vector<std::pair<std::string, std::string>> outputs = {
      {dir_.File("folder"), "is a directory, not a regular file; refusing to replace it"}};
#if !defined(_WIN32)
  ASSERT_EQ(mkfifo(dir_.File("fifo").c_str(), 0600), 0);
  outputs.emplace_back(dir_.File("fifo"), "is a FIFO, not a regular file; refusing to replace it");
#endif
  for (const auto& [out, reason] : outputs) {
    const ToolRun run = RunTool({"build", source_, "-o", out});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "vorbask: " + out + ": " + reason + "\n");
  }
#if !defined(_WIN32)
  EXPECT_TRUE(fs::is_fifo(dir_.path() / "fifo"));
#endif
}

TEST_F(ToolFiles, ALinkIsWrittenThroughAndPermissionsAreKept) {
  const std::string target = dir_.File("target.vlb");
  // The old 3-byte content means this first build replaces an existing regular file rather than
  // creating a new one.
  WriteText(dir_, "target.vlb", "old");
  ASSERT_EQ(RunTool({"build", source_, "-o", target}).status, 0);  // an existing file
  EXPECT_EQ(Read(target), Read(library_));
  // The old content is put back so that a later match with the library can only come from the
  // write through the link.
  WriteText(dir_, "target.vlb", "old");
  std::error_code failure;
  fs::create_symlink("target.vlb", dir_.path() / "link.vlb", failure);
  // GTEST_SKIP ends the test here, after the plain-file case has already been checked.
  if (failure) GTEST_SKIP() << "symbolic links cannot be made here: " << failure.message();
  // Owner read-write plus group read; the check below expects exactly this mode to survive the
  // write.
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_EQ(RunTool({"build", source_, "-o", dir_.File("link.vlb")}).status, 0);
  // The link must still be a link: the new bytes go into the file it names, not in place of the
  // link itself.
  EXPECT_TRUE(fs::is_symlink(dir_.path() / "link.vlb"));
  EXPECT_EQ(Read(target), Read(library_));
#if !defined(_WIN32)
  EXPECT_EQ(fs::status(target).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
#endif
  // A link to nothing yet: the file it names is made.
  fs::create_symlink("made.vlb", dir_.path() / "dangling.vlb");
  ASSERT_EQ(RunTool({"build", source_, "-o", dir_.File("dangling.vlb")}).status, 0);
  EXPECT_EQ(Read(dir_.File("made.vlb")), Read(library_));
}

TEST_F(ToolFiles, AFailedWriteIsReportedAndLeavesNothingBehind) {
  // This folder does not exist, so the output cannot be created at all. Only the prefix is
  // checked, since the text after "cannot write: " is the system's.
  const std::string nowhere = (dir_.path() / "no such folder" / "out.vlb").string();
  ToolRun run = RunTool({"build", source_, "-o", nowhere});
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(Contains(run.err, "vorbask: " + nowhere + ": cannot write: ")) << run.err;
#if !defined(_WIN32)
  // A folder that the tool, without root's privilege, may not write in.
  const fs::path locked = dir_.path() / "locked";
  fs::create_directory(locked);
  // Read and search but no write on the folder: names inside it can be looked up, but no file can
  // be created there.
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
  ToolOptions unprivileged;
  unprivileged.withoutReadPrivilege = true;
  run = RunTool({"build", source_, "-o", (locked / "out.vlb").string()}, unprivileged);
  // Write permission comes back straight after the run, before any check, so the temporary folder
  // can still be cleaned up however the expectations turn out.
  fs::permissions(locked, fs::perms::owner_all);
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(Contains(run.err, ": cannot write: Permission denied")) << run.err;
  EXPECT_TRUE(Names(locked).empty());
#endif
}

TEST_F(ToolFiles, PackRefusesWhatTheModuleWouldRejectUnlessForced) {
  // A good container packs back into the library it came from.
  ASSERT_EQ(RunTool({"pack", container_, "-o", dir_.File("again.vlb")}).status, 0);
  // Packing the unpacked container gives back the library byte for byte, so pack undoes unpack for
  // a valid library.
  EXPECT_EQ(Read(dir_.File("again.vlb")), Read(library_));

  // 100 bytes of one repeated value is no valid container. The refusal reports that length of 100,
  // and no output file is made.
  const std::string junk = dir_.Write("junk", Bytes(100, 0x5A));
  const std::string out = dir_.File("junk.vlb");
  ToolRun run = RunTool({"pack", junk, "-o", out});
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(Contains(run.err, "vorbask: " + junk +
                                    ": the module would reject this library: the container is "
                                    "100 bytes long"))
      << run.err;
  EXPECT_TRUE(Contains(run.err, "(--force writes it all the same)")) << run.err;
  EXPECT_FALSE(fs::exists(out));

  // With --force the file is written and only a warning is printed, with status 0. check then
  // shows the written library is still one the module refuses.
  run = RunTool({"pack", "--force", junk, "-o", out});
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(Contains(run.err, "vorbask: warning: the module would reject this library"))
      << run.err;
  EXPECT_EQ(RunTool({"check", out}).status, 2);
}

// scan, explain and check all say why the module refuses a library, in the
// loader's own words, and point rule source to `vorbask build`.
TEST_F(ToolFiles, ALibraryThatCannotBeLoadedIsExplained) {
  // The loader itself is asked for its diagnosis, so the expected text follows
  // DescribeLibraryDiagnosis's wording instead of repeating it.
  const auto loaderReason = [](const std::string& path) {
    LibraryDiagnosis why;
    SignatureLibraryLoad(path.c_str(), &why);
    return DescribeLibraryDiagnosis(why);
  };
  std::string damaged;
  // Keeps the damaged library whose expected failure is the header CRC; if several entries match,
  // the last one is used.
  for (const DamagedLibrary& d : DamagedLibraries()) {
    if (d.expected == LibraryCheck::kHeaderCrc) damaged = dir_.Write("damaged.vlb", d.file);
  }
  ASSERT_FALSE(damaged.empty());
  // Rule source, short (refused for its size) and long (for its envelope).
  const std::string longSource =
      WriteText(dir_, "long.vrs", "# " + std::string(300, '-') + "\nrule 1 r = 1;\n");
  std::vector<std::pair<std::vector<std::string>, std::string>> cases;
  // Each of the three files gives three cases, nine in all. Only the two rule sources get the hint
  // to compile them with build.
  for (const std::string& path : {damaged, source_, longSource}) {
    std::string reason = loaderReason(path);
    if (path != damaged) {
      reason +=
          "; it looks like rule source: compile it with 'vorbask build " + path + " -o LIBRARY'";
    }
    cases.push_back(
        {{"scan", "-l", path, library_}, "cannot load the library " + path + ": " + reason});
    cases.push_back(
        {{"explain", "-l", path, library_}, "cannot load the library " + path + ": " + reason});
    cases.push_back({{"check", path}, path + ": " + reason});
  }
  // The last case is check on the long source. Its reason must mention the envelope, which shows
  // it fails a different loader check than the short source.
  EXPECT_TRUE(Contains(cases.back().second, "envelope")) << cases.back().second;
  for (const auto& [args, err] : cases) {
    const ToolRun run = RunTool(args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "vorbask: " + err + "\n");
  }
}

}  // namespace
}  // namespace vorbask::testing
