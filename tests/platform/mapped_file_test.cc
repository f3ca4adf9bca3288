// Reading an opened file into a buffer kept from one file to the next: what
// the scanning threads do with small files and with files that cannot be
// mapped.
#include "platform/mapped_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#if defined(__linux__)
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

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

// Not in the i686 build, whose tests run under qemu-user: a guest's read of
// a mapped page past the end of its file never completes there.
#if defined(__linux__) && !defined(__i386__)
// A mapped file that becomes shorter is read to the end of its mapping
// without a signal ending the process: what it still holds reads as it was,
// the rest as zeros, and the file says that it changed.
TEST(MappedFileMap, AFileThatBecomesShorterReadsAsZerosPastItsNewEnd) {
  constexpr uint64_t kBig = 1 << 16;  // a multiple of every page size
  struct Case {
    const char* name;
    uint64_t size;
    uint64_t shrunkTo;  // == size: untouched
  };
  const Case cases[] = {
      {"untouched", 4 * kBig + 10, 4 * kBig + 10},
      {"by a few bytes of its last page", 4 * kBig + 10, 4 * kBig + 4},
      {"by pages", 4 * kBig, 100},
      {"to nothing", 4 * kBig, 0},
  };
  const TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.Write(c.name, std::vector<uint8_t>(c.size, 'x'));
    MappedFile file;
    std::string error;
    ASSERT_TRUE(file.Open(path, &error)) << error;
    ASSERT_TRUE(file.Map(&error, MappedFile::PageTables::kOnFirstTouch)) << error;
    std::filesystem::resize_file(path, c.shrunkTo);
    const std::span<const uint8_t> bytes = file.bytes();
    ASSERT_EQ(bytes.size(), c.size);
    const auto kept = static_cast<ptrdiff_t>(c.shrunkTo);
    EXPECT_EQ(std::count(bytes.begin(), bytes.begin() + kept, 'x'), kept);
    EXPECT_EQ(std::count(bytes.begin() + kept, bytes.end(), 0), ptrdiff_t(c.size) - kept);
    error.clear();
    EXPECT_EQ(file.MappedBytesIntact(&error), c.shrunkTo == c.size);
    EXPECT_EQ(error, c.shrunkTo == c.size ? "" : "the file became shorter while it was being read");
  }
}

// A mapping is made only while it can be guarded; once the guards are all
// taken the caller reads instead, and a closed file gives its guard back.
TEST(MappedFileMap, AMappingThatCannotBeGuardedIsNotMade) {
  const TempDir dir;
  const std::string path = dir.Write("file", std::vector<uint8_t>(100, 'x'));
  std::vector<std::unique_ptr<MappedFile>> files;
  std::string error;
  for (;;) {
    auto file = std::make_unique<MappedFile>();
    ASSERT_TRUE(file->Open(path, &error)) << error;
    if (!file->Map(&error)) break;
    files.push_back(std::move(file));
    ASSERT_LT(files.size(), 10000u);
  }
  EXPECT_GE(files.size(), 64u);
  EXPECT_EQ(error, "the mapping cannot be guarded against the file becoming shorter");
  files.pop_back();
  MappedFile last;
  ASSERT_TRUE(last.Open(path, &error)) << error;
  EXPECT_TRUE(last.Map(&error)) << error;
}

// A fault outside every guarded mapping is not the guard's: it still ends
// the process.
TEST(MappedFileMapDeathTest, AFaultOutsideTheGuardedMappingsStillEndsTheProcess) {
  const TempDir dir;
  const std::string path = dir.Write("unguarded", std::vector<uint8_t>(1 << 17, 'x'));
  const auto ended = [](int status) { return !WIFEXITED(status) || WEXITSTATUS(status) != 0; };
  EXPECT_EXIT(
      {
        MappedFile guarded;  // installs the guard's handler
        std::string error;
        if (!guarded.Open(path, &error) || !guarded.Map(&error)) std::_Exit(0);
        const int descriptor = open(path.c_str(), O_RDONLY);
        void* const view = mmap(nullptr, 1 << 17, PROT_READ, MAP_PRIVATE, descriptor, 0);
        if (view == MAP_FAILED) std::_Exit(0);
        std::filesystem::resize_file(path, 0);
        const volatile uint8_t* past = static_cast<const uint8_t*>(view) + (1 << 16);
        const uint8_t read = *past;  // faults
        std::_Exit(read - read);
      },
      ended, "");
}
#endif

}  // namespace
}  // namespace vorbask::platform
