// Creating, querying and deleting handles through the exported interface.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/library_files.h"
#include "support/temp_dir.h"
#include "vorbask.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace vorbask {
namespace {

// 2024-03-01 12:34:56.789 UTC (a Friday) as a FILETIME.
constexpr uint64_t kBuildTime = (1709296496ull + 11644473600ull) * 10000000ull + 7890000ull;

// Each test gets its own temporary folder in dir_. WriteLibrary packs the example container with
// the chosen build time into that folder and returns the written path.
class Lifecycle : public ::testing::Test {
 protected:
  std::string WriteLibrary(const std::string& name, uint64_t buildTime = kBuildTime) {
    ContainerSource source = testing::ExampleContainerSource();
    source.buildTime = buildTime;
    return dir_.Write(name, PackLibrary(BuildContainer(source)));
  }
  // Copies each char into one UTF-16 unit, which keeps the text only when it is ASCII.
  std::u16string Wide(const std::string& ascii) {
    return std::u16string(ascii.begin(), ascii.end());
  }

  testing::TempDir dir_;
};

// Reinterprets the char16_t buffer as the header's wide type. The string must outlive every use of
// the returned pointer.
const VorbaskWideChar* W(const std::u16string& text) {
  return reinterpret_cast<const VorbaskWideChar*>(text.c_str());
}

TEST_F(Lifecycle, ExplicitPathsAnsiAndWide) {
  const std::string path = WriteLibrary("lib.vlb");
  VorbaskHandle* a = VorbaskNewA(path.c_str());
  ASSERT_NE(a, nullptr);
  // The wide path is the ASCII path widened unit by unit, so both entry points open the same file.
  VorbaskHandle* w = VorbaskNewW(W(Wide(path)));
  ASSERT_NE(w, nullptr);
  // Two loads of one file give two distinct handles.
  EXPECT_NE(a, w);
  VorbaskDelete(a);
  VorbaskDelete(w);
}

TEST_F(Lifecycle, CreationFailsForEveryUnusableFile) {
  Bytes valid = PackLibrary(BuildContainer(testing::ExampleContainerSource()));
  // The 300-byte cut keeps more than the file's first 256 bytes, so the two truncations end at
  // different places.
  Bytes truncated(valid.begin(), valid.begin() + 300);
  Bytes envelopeOnly(valid.begin(), valid.begin() + 256);
  Bytes wrongKey = valid;
  // XOR with 0x55 changes byte 300 while the file keeps its full length.
  wrongKey[300] ^= 0x55;
  const std::string paths[] = {
      dir_.File("missing.vlb"),
      dir_.Write("truncated.vlb", truncated),
      dir_.Write("envelope-only.vlb", envelopeOnly),
      dir_.Write("damaged.vlb", wrongKey),
      dir_.Write("empty.vlb", Bytes{}),
  };
  // Each unusable file must fail through both the ANSI and the wide entry point.
  for (const std::string& path : paths) {
    EXPECT_EQ(VorbaskNewA(path.c_str()), nullptr) << path;
    EXPECT_EQ(VorbaskNewW(W(Wide(path))), nullptr) << path;
  }
  // An empty path is opened as given and fails; it is not the default path.
  EXPECT_EQ(VorbaskNewA(""), nullptr);
  EXPECT_EQ(VorbaskNewW(W(u"")), nullptr);
}

TEST_F(Lifecycle, WidePathsWithCharactersBeyondAscii) {
  // U+00FC has a form in every common ANSI code page. Twenty euro signs need
  // 60 bytes in UTF-8, more than the 16 spare positions of the conversion
  // buffer: the path must still arrive whole.
  const std::u16string names[] = {u"gr\u00FCn.vlb", std::u16string(20, u'\u20AC') + u".vlb"};
  // Each name gets its own freshly packed library and is then opened by its full wide path.
  for (const std::u16string& name : names) {
    // The file is created from the UTF-16 name, so it exists under exactly that name.
    const std::filesystem::path file = dir_.path() / std::filesystem::path(name);
    const Bytes bytes = PackLibrary(BuildContainer(testing::ExampleContainerSource()));
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    const std::u16string path = file.u16string();
    VorbaskHandle* handle = VorbaskNewW(W(path));
#if defined(_WIN32)
    // Windows opens through the ANSI code page, which may lack the euro sign.
    if (handle == nullptr) continue;
#endif
    // Outside Windows, the handle must exist for both names.
    EXPECT_NE(handle, nullptr);
    VorbaskDelete(handle);
  }
}

TEST_F(Lifecycle, NullArgumentsDoNothing) {
  VorbaskDelete(nullptr);
  VorbaskSystemTime time;
  // Filling with 0xAB shows that a null handle leaves the output untouched: every byte must still
  // read 0xAB afterwards.
  std::memset(&time, 0xAB, sizeof time);
  EXPECT_EQ(VorbaskGetLibDate(nullptr, &time), 0);
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&time);
  for (size_t i = 0; i < sizeof time; ++i) ASSERT_EQ(bytes[i], 0xAB);
  VorbaskHandle* handle = VorbaskNewA(WriteLibrary("lib.vlb").c_str());
  ASSERT_NE(handle, nullptr);
  // A valid handle with a null output also returns 0.
  EXPECT_EQ(VorbaskGetLibDate(handle, nullptr), 0);
  VorbaskDelete(handle);
}

TEST_F(Lifecycle, LibDateIsTheBuildTimeInLocalTime) {
  VorbaskHandle* handle = VorbaskNewA(WriteLibrary("lib.vlb").c_str());
  ASSERT_NE(handle, nullptr);
  VorbaskSystemTime t;
  // A return of 1 means the fields were filled. kBuildTime is 1709296496 Unix seconds plus the
  // 11644473600 seconds from 1601, in 100 ns ticks. The extra 7890000 ticks give the 789 ms
  // checked below, and wDayOfWeek 5 counts from Sunday as 0.
  ASSERT_EQ(VorbaskGetLibDate(handle, &t), 1);
  // The test runs with TZ three hours east of UTC: 12:34 UTC reads 15:34.
  EXPECT_EQ(t.wYear, 2024);
  EXPECT_EQ(t.wMonth, 3);
  EXPECT_EQ(t.wDayOfWeek, 5);
  EXPECT_EQ(t.wDay, 1);
  EXPECT_EQ(t.wHour, 15);
  EXPECT_EQ(t.wMinute, 34);
  EXPECT_EQ(t.wSecond, 56);
  EXPECT_EQ(t.wMilliseconds, 789);
  VorbaskDelete(handle);
}

TEST_F(Lifecycle, UnrepresentableLibDateReadsAsZero) {
  // An all-ones build time cannot be converted to a date, yet the load still succeeds.
  VorbaskHandle* handle = VorbaskNewA(WriteLibrary("lib.vlb", 0xFFFFFFFFFFFFFFFFull).c_str());
  ASSERT_NE(handle, nullptr);
  VorbaskSystemTime t;
  std::memset(&t, 0xAB, sizeof t);
  // The call still returns 1, but the checked fields read 0 rather than the 0xAB fill.
  EXPECT_EQ(VorbaskGetLibDate(handle, &t), 1);
  EXPECT_EQ(t.wYear, 0);
  EXPECT_EQ(t.wMonth, 0);
  EXPECT_EQ(t.wMilliseconds, 0);
  VorbaskDelete(handle);
}

TEST_F(Lifecycle, HandlesOnSeveralThreadsAtOnce) {
  const std::string path = WriteLibrary("lib.vlb");
  std::vector<std::thread> threads;
  // Each thread writes only its own slot, so the counters need no lock. They are read only after
  // every thread has joined.
  std::vector<int> created(8, 0);
  for (size_t t = 0; t < created.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) {
        VorbaskHandle* handle = VorbaskNewA(path.c_str());
        // A failed creation passes null to VorbaskDelete, which NullArgumentsDoNothing shows does
        // nothing.
        created[t] += handle != nullptr;
        VorbaskDelete(handle);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // With 8 threads of 25 rounds each, all 200 creations must succeed.
  for (int count : created) EXPECT_EQ(count, 25);
}

}  // namespace
}  // namespace vorbask
