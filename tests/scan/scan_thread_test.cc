// `vorbask scan -j 8` over a tree of a couple of thousand files with the
// default library: eight threads, each with its own handle, must print what
// one thread prints. The tsan build runs this under ThreadSanitizer, whose
// report makes the tool fail.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "scan/scan_fixture.h"
#include "support/module_loader.h"
#include "support/temp_dir.h"
#include "support/tool_process.h"

namespace vorbask::testing {
namespace {

constexpr int kFolders = 20;
constexpr int kFilesPerFolder = 100;

std::vector<std::string> SampleContents() {
  std::vector<std::string> contents;
  for (const auto& entry :
       std::filesystem::directory_iterator(TestBinaryDirectory() / "sample-files")) {
    std::ifstream in(entry.path(), std::ios::binary);
    contents.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return contents;
}

TEST(ScanThreads, EightThreadsPrintWhatOnePrints) {
  const std::vector<std::string> samples = SampleContents();
  ASSERT_FALSE(samples.empty());
  TempDir dir;
  // Every sample file in every folder, among clean files of varied sizes.
  for (int folder = 0; folder < kFolders; ++folder) {
    for (int file = 0; file < kFilesPerFolder; ++file) {
      const auto index = static_cast<size_t>(folder * kFilesPerFolder + file);
      std::string content =
          file < static_cast<int>(samples.size())
              ? samples[static_cast<size_t>(file)]
              : std::string(index % 4096 + 1, static_cast<char>('a' + index % 26));
      WriteFileUnder(dir.path(), "tree/d" + std::to_string(folder) + "/f" + std::to_string(file),
                     content);
    }
  }
  ToolOptions options;
  options.workingDirectory = dir.path();
  const ToolRun one =
      RunTool({"scan", "-j", "1", "--no-progress", "--no-summary", "tree"}, options);
  const ToolRun eight =
      RunTool({"scan", "-j", "8", "--no-progress", "--no-summary", "tree"}, options);
  EXPECT_EQ(one.status, 1) << one.err;  // something was found
  EXPECT_EQ(eight.status, one.status) << eight.err;
  EXPECT_EQ(eight.err, "");
  EXPECT_EQ(Lines(eight.out).size(), Lines(one.out).size());
  EXPECT_EQ(eight.out, one.out);
}

}  // namespace
}  // namespace vorbask::testing
