// Files beyond 4 GiB through `vorbask scan`: searched whole, with positions
// past 2^32 shown as they are. A sparse file keeps the test to a few seconds
// and no disk space.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include "archive/archive_walker.h"
#include "scan/scan_fixture.h"
#include "support/slow_tests.h"

namespace vorbask::testing {
namespace {

using ::testing::ElementsAreArray;

constexpr uint64_t kGiB = uint64_t{1} << 30;
constexpr uint64_t kImageSize = 5 * kGiB;
constexpr uint64_t kMarkerAt = kImageSize - kGiB / 2;  // at 4.5 GiB
// Straddles 2^32, where 32-bit positions wrap and one feed's piece ends.
constexpr uint64_t kProbableAt = (uint64_t{1} << 32) - 5;

// Writes text at offset of the file at path.
void WriteAt(const std::filesystem::path& path, uint64_t offset, const std::string& text) {
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(static_cast<std::streamoff>(offset));
  file.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// Whether the file takes far less disk than its size says.
bool IsSparse(const std::filesystem::path& path) {
#if defined(_WIN32)
  (void)path;
  return false;  // NTFS makes no sparse file without asking
#else
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return false;
  return static_cast<uint64_t>(status.st_blocks) * 512 < kGiB;
#endif
}

// The lines of out without the one saying that the file was not looked
// inside as an archive, which only a 32-bit build gives (it cannot map the
// file whole).
std::vector<std::string> WithoutArchiveNote(const std::string& out) {
  constexpr char kNote[] = "disk.img: SKIPPED (archives not looked inside: ";
  std::vector<std::string> lines;
  size_t notes = 0;
  for (const std::string& line : Lines(out)) {
    if (line.rfind(kNote, 0) == 0) {
      ++notes;
    } else {
      lines.push_back(line);
    }
  }
  EXPECT_EQ(notes, sizeof(void*) < 8 ? 1u : 0u) << out;
  return lines;
}

TEST_F(ScanToolTest, SearchesAFileBeyondFourGibWhole) {
  // Searching 5 GiB twice takes seconds natively, minutes in a slow build.
  if (kSlowTests) GTEST_SKIP() << "minutes under a sanitizer or qemu";
  const std::filesystem::path image = dir_.path() / "disk.img";
  std::ofstream(image).close();
  std::filesystem::resize_file(image, kImageSize);
  if (!IsSparse(image)) GTEST_SKIP() << "no sparse files here";
  WriteAt(image, kMarkerAt, "VORBASK-TEST-MARKER");
  WriteAt(image, kProbableAt, "probable-thing");

  const std::string marker =
      "    sig 1 \"VORBASK-TEST-MARKER\": 1 occurrence, first at " + std::to_string(kMarkerAt);
  const std::string probable =
      "    sig 2 \"probable-thing\": 1 occurrence, first at " + std::to_string(kProbableAt);
  const std::vector<std::string> expected = {
      "disk.img: Test.Marker (level 1)",
      marker,
      "disk.img: Suspicious.Probable (level 2)",
      probable,
      "disk.img: Combo (level 1)",
      marker,
      probable,
  };
  const ToolRun run = Scan({"--show-matches", "disk.img"});
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_THAT(WithoutArchiveNote(run.out), ElementsAreArray(expected));
}

// Standard input longer than a scanning thread's buffer (32 MiB) is fed to
// the search in pieces: found across the pieces' edge, and never OK when
// its end shows an archive that was not looked inside.
TEST_F(ScanToolTest, FeedsLongStandardInputInPieces) {
  constexpr size_t kBuffer = size_t{32} << 20;
  const std::string marker = "VORBASK-TEST-MARKER";
  const std::string emptyZip = std::string("PK\x05\x06", 4) + std::string(18, '\0');
  struct Case {
    const char* name;
    std::string input;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"a signature across the buffer's edge",
       std::string(kBuffer - 7, 'x') + marker + std::string(1000, 'y'),
       {"-: Test.Marker (level 1)"}},
      {"plain bytes", std::string(kBuffer + 1000, 'x'), {"-: OK"}},
      // A build without archive support looks inside nothing, and its
      // summary says so instead.
      {"a zip after plain bytes",
       std::string(kBuffer + 1000, 'x') + emptyZip,
       {archive::ArchiveSupportBuilt()
            ? "-: SKIPPED (archives not looked inside: too large to hold in memory whole)"
            : "-: OK"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ToolRun run = Scan({"-"}, Input(c.input));
    EXPECT_THAT(Lines(run.out), ElementsAreArray(c.expected)) << run.err;
    std::ofstream(dir_.path() / "same.bin", std::ios::binary) << c.input;
    const ToolRun file = Scan({"--no-archives", "same.bin"});
    EXPECT_EQ(file.out.find("Test.Marker") != std::string::npos,
              run.out.find("Test.Marker") != std::string::npos)
        << "the file of the same bytes: " << file.out;
  }
}

}  // namespace
}  // namespace vorbask::testing
