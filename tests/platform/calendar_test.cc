// FILETIME to local calendar time under a fixed time zone. The test binary is
// run with TZ set (see the CMake file); on POSIX the C library honours it and
// so does wine.
#include <gtest/gtest.h>

#include "platform/platform.h"

namespace vorbask::platform {
namespace {

// 2024-03-01 12:34:56.789 UTC as a FILETIME.
constexpr uint64_t kFileTime = (1709296496ull + 11644473600ull) * 10000000ull + 7890000ull;

TEST(Calendar, UtcFileTimeBecomesLocalTime) {
  CalendarTime t{};
  ASSERT_TRUE(FileTimeToLocalCalendar(kFileTime, &t));
  // TZ is UTC-3 (three hours east of UTC): the local clock reads 15:34.
  EXPECT_EQ(t.year, 2024);
  EXPECT_EQ(t.month, 3);
  EXPECT_EQ(t.day, 1);
  EXPECT_EQ(t.dayOfWeek, 5);  // Friday
  EXPECT_EQ(t.hour, 15);
  EXPECT_EQ(t.minute, 34);
  EXPECT_EQ(t.second, 56);
  EXPECT_EQ(t.milliseconds, 789);
}

TEST(Calendar, TimesTheWindowsConverterRejects) {
  CalendarTime t{};
  EXPECT_FALSE(FileTimeToLocalCalendar(0x8000000000000000ull, &t));
}

}  // namespace
}  // namespace vorbask::platform
