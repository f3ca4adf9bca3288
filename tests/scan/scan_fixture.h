// A signature library and a tree of files to scan, shared by the tests of
// `vorbask scan` and `vorbask explain`.
#ifndef VORBASK_TESTS_SCAN_SCAN_FIXTURE_H_
#define VORBASK_TESTS_SCAN_SCAN_FIXTURE_H_

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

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

}  // namespace vorbask::testing

#endif  // VORBASK_TESTS_SCAN_SCAN_FIXTURE_H_
