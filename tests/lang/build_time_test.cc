// Build times as text and as FILETIME, and where a build takes its time from.
#include "lang/build_time.h"

#include <gtest/gtest.h>

#include <random>

namespace vorbask {
namespace {

// FILETIME counts 100-nanosecond ticks from 1601-01-01, and this is the tick count at 1970-01-01,
// the Unix epoch.
constexpr uint64_t kUnixEpoch = 116'444'736'000'000'000;
// 86,400 seconds times 10,000,000 ticks per second.
constexpr uint64_t kTicksPerDay = 864'000'000'000;

TEST(BuildTime, ReadsUtcText) {
  // Worked values: 2000-03-01 lies 10,957 days after 1970 (30 years with seven leap days), plus 31
  // days of January and 29 of February, giving 11,017. A single fractional digit .1 is 1,000,000
  // ticks, and seven digits reach one tick.
  const struct {
    const char* text;
    uint64_t fileTime;
  } cases[] = {
      {"1601-01-01T00:00:00Z", 0},
      {"1601-01-01", 0},
      {"1970-01-01T00:00:00Z", kUnixEpoch},
      {"1970-01-02", kUnixEpoch + kTicksPerDay},
      {"1970-01-01T00:00:00.1Z", kUnixEpoch + 1'000'000},
      {"1970-01-01T00:00:00.0000001Z", kUnixEpoch + 1},
      {"2000-03-01T00:00:00Z", kUnixEpoch + 11'017 * kTicksPerDay},  // after a leap day
      {"9999-12-31T23:59:59.9999999Z", 2'650'467'743'999'999'999},
  };
  // Each case is checked separately, and the text is printed with any failure.
  for (const auto& c : cases) {
    EXPECT_EQ(lang::ParseUtcTime(c.text), c.fileTime) << c.text;
  }
}

TEST(BuildTime, RejectsWhatIsNotADateInUtc) {
  // These are refused: 2023-02-29 because 2023 is not a leap year, 1600-12-31 because it falls
  // before tick 0, times without Z or with an offset, an empty fraction or one of eight digits
  // (finer than one tick), and a space instead of T.
  for (const char* text :
       {"", "2024", "2024-1-01", "2023-02-29", "2024-13-01", "2024-00-10", "2024-04-31",
        "1600-12-31", "2024-01-01T24:00:00Z", "2024-01-01T00:60:00Z", "2024-01-01T00:00:60Z",
        "2024-01-01T00:00:00", "2024-01-01T00:00:00+01:00", "2024-01-01T00:00:00.Z",
        "2024-01-01T00:00:00.12345678Z", "2024-01-01 00:00:00Z", "2024-01-01T00:00:00ZZ"}) {
    EXPECT_FALSE(lang::ParseUtcTime(text).has_value()) << text;
  }
  // The same day in a leap year is accepted, so the refusal above comes from the leap-year rule
  // and not from day 29 itself.
  EXPECT_TRUE(lang::ParseUtcTime("2024-02-29").has_value());
}

TEST(BuildTime, WritesWhatItReads) {
  EXPECT_EQ(lang::FormatUtcTime(0), "1601-01-01T00:00:00Z");
  EXPECT_EQ(lang::FormatUtcTime(kUnixEpoch + 1'000'000), "1970-01-01T00:00:00.1Z");
  EXPECT_EQ(lang::FormatUtcTime(2'650'467'743'999'999'999), "9999-12-31T23:59:59.9999999Z");
  // One tick past the last tick of 9999 would need the year 10000, so formatting gives nothing
  // there or for the largest uint64.
  EXPECT_FALSE(lang::FormatUtcTime(2'650'467'744'000'000'000).has_value());
  EXPECT_FALSE(lang::FormatUtcTime(UINT64_MAX).has_value());
  // The fixed seed makes the 2,000 round trips the same on every run, and the modulus keeps each
  // value within the range that can be formatted.
  std::mt19937_64 random(5);
  for (int i = 0; i < 2000; ++i) {
    const uint64_t fileTime = random() % 2'650'467'744'000'000'000;
    const std::optional<std::string> text = lang::FormatUtcTime(fileTime);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(lang::ParseUtcTime(*text), fileTime) << *text;
  }
}

// The fields come in SYSTEMTIME order, the day of the week between month and
// day; it is not shown.
TEST(BuildTime, WritesLocalTimeWithoutWeekdayOrMilliseconds) {
  EXPECT_EQ(lang::FormatLocalTime({2024, 3, 5, 1, 2, 3, 4, 567}), "2024-03-01 02:03:04");
  EXPECT_EQ(lang::FormatLocalTime({1601, 12, 0, 31, 23, 59, 59, 999}), "1601-12-31 23:59:59");
}

TEST(BuildTime, SourceThenSourceDateEpochThenNow) {
  std::string error;
  // "10" seconds is 10 × 10,000,000 ticks added to kUnixEpoch. "-11644473600" seconds reaches
  // exactly tick 0, and one second earlier is refused below.
  EXPECT_EQ(lang::ChooseBuildTime(42, "10", 7, &error), 42u);
  EXPECT_EQ(lang::ChooseBuildTime(std::nullopt, "10", 7, &error), kUnixEpoch + 100'000'000);
  EXPECT_EQ(lang::ChooseBuildTime(std::nullopt, "-11644473600", 7, &error), 0u);
  EXPECT_EQ(lang::ChooseBuildTime(std::nullopt, std::nullopt, 7, &error), 7u);
  // Words, fractions, surrounding spaces, times before 1601 and values too large for 64 bits are
  // all refused, and each error names the variable.
  for (const char* bad :
       {"", "soon", "1.5", " 10", "10 ", "-11644473601", "99999999999999999999"}) {
    // The error is cleared so that each check sees only the message from its own call.
    error.clear();
    EXPECT_FALSE(lang::ChooseBuildTime(std::nullopt, std::string(bad), 7, &error).has_value())
        << bad;
    EXPECT_NE(error.find("SOURCE_DATE_EPOCH"), std::string::npos) << bad;
  }
}

}  // namespace
}  // namespace vorbask
