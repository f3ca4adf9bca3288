// A signature library and a tree of files to scan, shared by the tests of
// `vorbask scan` and `vorbask explain`.
#ifndef VORBASK_TESTS_SCAN_SCAN_FIXTURE_H_
#define VORBASK_TESTS_SCAN_SCAN_FIXTURE_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/temp_dir.h"
#include "support/tool_process.h"

namespace vorbask::testing {

// Writes the test library to path. Its rules, in id order:
//   1 "Test.Marker"          signature "VORBASK-TEST-MARKER" (any case)   level 1
//   2 "Suspicious.Probable"  0.6 times signature "probable-thing"         level 2
//   3 "Wide.Marker"          "wide-marker", also searched as UTF-16       level 1
//   4 "Combo"                rules 1 and 2 together                       level 1
//   5 "Evil\nName"           "line-break-name" (a name with a line break) level 1
void WriteTestLibrary(const std::filesystem::path& path);

// The files of the tree and their contents; paths in generic form, relative.
struct TreeFile {
  std::string path;
  std::string content;
};
const std::vector<TreeFile>& TestTreeFiles();

// Writes content to root/path (path UTF-8, generic, relative), making the
// folders on the way.
void WriteFileUnder(const std::filesystem::path& root, const std::string& path,
                    const std::string& content);

// Writes TestTreeFiles() under root.
void WriteTestTree(const std::filesystem::path& root);

// A relative generic path ("tree/sub dir/x") as the tool prints it on this
// platform.
std::string Native(std::string_view generic);

// The lines of text, without their line ends.
std::vector<std::string> Lines(const std::string& text);

// A file too large to be read into a thread's buffer: it is mapped.
inline constexpr uint64_t kBigFile = uint64_t{40} << 20;

// What the whole test tree (with tree/big.bin of kBigFile bytes) yields,
// in the tool's order, with '/' in the paths.
extern const std::vector<std::string> kTreeLines;

// The number after "label:" in the summary, or -1.
int64_t SummaryCount(const std::string& err, const std::string& label);

// Tool options with text as standard input / with directory as the working
// directory.
ToolOptions Input(std::string text);
ToolOptions In(const std::filesystem::path& directory);

// "path: rest" lines with the paths as the tool prints them here.
std::vector<std::string> WithNativePaths(const std::vector<std::string>& lines);

// A folder with the test library (lib.vlb) and tree (with a sparse
// tree/big.bin of kBigFile bytes).
class ScanToolTest : public ::testing::Test {
 protected:
  void SetUp() override;

  // `vorbask scan -l lib.vlb --no-progress ARGS...` in the test folder.
  ToolRun Scan(std::vector<std::string> args, ToolOptions options = {});

  void Write(const std::string& path, const std::string& content);

  TempDir dir_;
};

}  // namespace vorbask::testing

#endif  // VORBASK_TESTS_SCAN_SCAN_FIXTURE_H_
