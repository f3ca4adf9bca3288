// Reading an opened file into a buffer kept from one file to the next: what
// the scanning threads do with small files and with files that cannot be
// mapped.
#include "platform/mapped_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace vorbask::platform {
namespace {

using vorbask::testing::TempDir;

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

std::string Text(std::span<const uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

struct ReadCase {
  const char* name;
  std::string content;
  uint64_t limit;
  ReadOutcome outcome;
};

TEST(MappedFileRead, ReadsTheWholeFileUpToTheLimit) {
  const std::vector<ReadCase> cases = {
      {"short file", "abc", 100, ReadOutcome::kRead},
      {"empty file", "", 100, ReadOutcome::kRead},
      {"exactly the limit", "0123456789", 10, ReadOutcome::kRead},
      {"one byte over the limit", "0123456789", 9, ReadOutcome::kTooLarge},
      {"larger than the first room", std::string(200'000, 'x'), 1 << 20, ReadOutcome::kRead},
      {"larger than a huge page", std::string(3 << 20, 'y'), 4 << 20, ReadOutcome::kRead},
  };
  const TempDir dir;
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    MappedFile file;
    std::string error;
    ASSERT_TRUE(file.Open(dir.Write("f", Bytes(c.content)), &error)) << error;
    ReadBuffer buffer;
    EXPECT_EQ(file.Read(c.limit, &buffer, &error), c.outcome) << error;
    if (c.outcome == ReadOutcome::kRead) {
      EXPECT_EQ(Text(buffer.bytes()), c.content);
    }
  }
}

TEST(MappedFileRead, AReusedBufferHoldsOnlyTheLastFile) {
  const TempDir dir;
  ReadBuffer buffer;
  std::string error;
  for (const std::string content : {"a longer first file", "short", ""}) {
    MappedFile file;
    ASSERT_TRUE(file.Open(dir.Write("f", Bytes(content)), &error)) << error;
    ASSERT_EQ(file.Read(100, &buffer, &error), ReadOutcome::kRead) << error;
    EXPECT_EQ(Text(buffer.bytes()), content);
  }
  buffer.Trim(1);
  EXPECT_EQ(buffer.capacity(), 0u);
  EXPECT_TRUE(buffer.bytes().empty());
}

// A file that changes while it is read is read as it was when opened, or
// up to where it now ends: never past the end, never more than it held.
TEST(MappedFileRead, AFileThatChangesSizeAfterOpeningIsReadSafely) {
  const struct {
    const char* name;
    size_t newSize;
    size_t expected;
  } cases[] = {
      {"grown", 300'000, 200'000},
      {"shrunk", 1'000, 1'000},
      {"emptied", 0, 0},
  };
  const TempDir dir;
  ReadBuffer buffer;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string content(200'000, 'x');
    const std::string path = dir.Write("changing", Bytes(content));
    MappedFile file;
    std::string error;
    ASSERT_TRUE(file.Open(path, &error)) << error;
    std::filesystem::resize_file(path, c.newSize);
    ASSERT_EQ(file.Read(1 << 20, &buffer, &error), ReadOutcome::kRead) << error;
    EXPECT_EQ(buffer.size(), c.expected);
  }
}

TEST(MappedFileRead, ADirectoryIsNotRead) {
  const TempDir dir;
  MappedFile file;
  std::string error;
  ASSERT_TRUE(file.Open(dir.path(), &error)) << error;
  ReadBuffer buffer;
  EXPECT_EQ(file.Read(100, &buffer, &error), ReadOutcome::kFailed);
  EXPECT_FALSE(error.empty());
}

#if defined(__linux__)
// The files of /proc say they hold 0 bytes and cannot be mapped; reading
// finds what they hold.
TEST(MappedFileRead, AFileWhoseSizeReadsAsZeroIsReadToItsEnd) {
  MappedFile file;
  std::string error;
  ASSERT_TRUE(file.Open("/proc/self/status", &error)) << error;
  ASSERT_EQ(file.size(), 0u);
  ReadBuffer buffer;
  ASSERT_EQ(file.Read(1 << 20, &buffer, &error), ReadOutcome::kRead) << error;
  EXPECT_NE(Text(buffer.bytes()).find("Name:"), std::string::npos);

  MappedFile again;
  ASSERT_TRUE(again.Open("/proc/self/status", &error)) << error;
  EXPECT_EQ(again.Read(4, &buffer, &error), ReadOutcome::kTooLarge);
}
#endif

}  // namespace
}  // namespace vorbask::platform
