// Calendar arithmetic on the proleptic Gregorian calendar, by day counts
// (the well-known days-from-civil conversion and its inverse), so that the
// text and the FILETIME convert exactly both ways without the C library's
// time zone or time_t range.
#include "lang/build_time.h"

#include <charconv>
#include <cstdio>

namespace vorbask::lang {
namespace {

// FILETIME counts 100 ns ticks, so a second is 10^7 of them.
constexpr uint64_t kTicksPerSecond = 10'000'000;
// 1601-01-01 to 1970-01-01 spans 369 years with 89 leap days (92 multiples of four, less 1700,
// 1800 and 1900): 369 * 365 + 89 = 134,774.
constexpr int64_t kDaysFrom1601To1970 = 134'774;
constexpr int64_t kSecondsFrom1601To1970 = kDaysFrom1601To1970 * 86'400;
constexpr int kFractionDigits = 7;

// Days since 1970-01-01 of a date.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Counts in 400-year eras of 146,097 days with years starting in March, so a leap day ends its
  // year; era is floored for negative years and 719,468 moves the origin to 1970-01-01. For
  // 1970-01-01: y = 1969, era = 4, yoe = 369, doy = 306, doe = 135,080, and 4 * 146,097 + 135,080
  // - 719,468 = 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146'097 + static_cast<int64_t>(doe) - 719'468;
}

struct Civil {
  int64_t year;
  unsigned month;
  unsigned day;
};

// The inverse of DaysFromCivil: it finds the era, the year of era and the March-based day of year,
// then adds one to the year for January and February, which belong to the next civil year.
Civil CivilFromDays(int64_t z) {
  z += 719'468;
  const int64_t era = (z >= 0 ? z : z - 146'096) / 146'097;
  const auto doe = static_cast<unsigned>(z - era * 146'097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36'524 - doe / 146'096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return {static_cast<int64_t>(yoe) + era * 400 + (m <= 2), m, d};
}

// month must lie in 1 to 12 because it indexes kDays; ParseUtcTime tests the month range before
// asking for the day count.
unsigned DaysInMonth(int64_t year, unsigned month) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// Reads exactly `digits` decimal digits at text[pos].
bool Digits(const std::string& text, size_t pos, size_t digits, unsigned* value) {
  if (pos + digits > text.size()) return false;
  *value = 0;
  for (size_t i = pos; i < pos + digits; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    *value = *value * 10 + static_cast<unsigned>(text[i] - '0');
  }
  return true;
}

bool Separator(const std::string& text, size_t pos, char c) {
  return pos < text.size() && text[pos] == c;
}

}  // namespace

std::optional<uint64_t> ParseUtcTime(const std::string& text) {
  unsigned year, month, day, hour = 0, minute = 0, second = 0, fraction = 0;
  if (!Digits(text, 0, 4, &year) || !Separator(text, 4, '-') || !Digits(text, 5, 2, &month) ||
      !Separator(text, 7, '-') || !Digits(text, 8, 2, &day)) {
    return std::nullopt;
  }
  // Years before 1601 would make the FILETIME negative and are refused.
  if (year < 1601 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) {
    return std::nullopt;
  }
  if (text.size() > 10) {
    if (!Separator(text, 10, 'T') || !Digits(text, 11, 2, &hour) || !Separator(text, 13, ':') ||
        !Digits(text, 14, 2, &minute) || !Separator(text, 16, ':') ||
        !Digits(text, 17, 2, &second) || hour > 23 || minute > 59 || second > 59) {
      return std::nullopt;
    }
    size_t pos = 19;
    if (Separator(text, pos, '.')) {
      size_t digits = 0;
      while (pos + 1 + digits < text.size() && digits < kFractionDigits + 1 &&
             text[pos + 1 + digits] >= '0' && text[pos + 1 + digits] <= '9') {
        ++digits;
      }
      if (digits == 0 || digits > kFractionDigits) return std::nullopt;
      // The result is not checked because every digit was seen above; short fractions are padded
      // to ticks, so ".5" gives 5,000,000, half a second.
      Digits(text, pos + 1, digits, &fraction);
      for (size_t i = digits; i < kFractionDigits; ++i) fraction *= 10;
      pos += 1 + digits;
    }
    // The text must end with a single 'Z' right after the seconds or the fraction.
    if (pos + 1 != text.size() || text[pos] != 'Z') return std::nullopt;
  }
  const int64_t days = DaysFromCivil(year, month, day) + kDaysFrom1601To1970;
  // days is never negative here since the year is at least 1601; 1970-01-01 gives 134,774 days,
  // 11,644,473,600 seconds and 116,444,736,000,000,000 ticks.
  const auto seconds = static_cast<uint64_t>(days) * 86'400 + hour * 3600u + minute * 60u + second;
  return seconds * kTicksPerSecond + fraction;
}

std::optional<std::string> FormatUtcTime(uint64_t fileTime) {
  const uint64_t seconds = fileTime / kTicksPerSecond;
  const auto fraction = static_cast<unsigned>(fileTime % kTicksPerSecond);
  const auto days = static_cast<int64_t>(seconds / 86'400);
  const auto inDay = static_cast<unsigned>(seconds % 86'400);
  const Civil date = CivilFromDays(days - kDaysFrom1601To1970);
  if (date.year > 9999) return std::nullopt;
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02u:%02u:%02u", static_cast<int>(date.year),
                date.month, date.day, inDay / 3600, inDay / 60 % 60, inDay % 60);
  std::string out = text;
  // The fraction is printed as seven digits with its trailing zeros dropped: 5,000,000 ticks
  // become ".5", which ParseUtcTime reads back to the same value.
  if (fraction != 0) {
    std::snprintf(text, sizeof text, ".%07u", fraction);
    std::string digits = text;
    while (digits.back() == '0') digits.pop_back();
    out += digits;
  }
  return out + "Z";
}

std::string FormatLocalTime(const platform::CalendarTime& time) {
  char text[64];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", unsigned{time.year},
                unsigned{time.month}, unsigned{time.day}, unsigned{time.hour},
                unsigned{time.minute}, unsigned{time.second});
  return text;
}

std::optional<uint64_t> FileTimeFromUnixSeconds(int64_t seconds) {
  // Seconds before 1601, and values whose ticks would overflow 64 bits, are refused before the
  // multiplication.
  if (seconds < -kSecondsFrom1601To1970) return std::nullopt;
  const auto since1601 = static_cast<uint64_t>(seconds + kSecondsFrom1601To1970);
  if (since1601 > UINT64_MAX / kTicksPerSecond) return std::nullopt;
  return since1601 * kTicksPerSecond;
}

// The source's setting wins, then SOURCE_DATE_EPOCH, then now; an unparsable or out-of-range
// variable returns nullopt instead of falling back to now.
std::optional<uint64_t> ChooseBuildTime(std::optional<uint64_t> fromSource,
                                        const std::optional<std::string>& sourceDateEpoch,
                                        uint64_t now, std::string* error) {
  if (fromSource) return fromSource;
  if (!sourceDateEpoch) return now;
  const std::string& text = *sourceDateEpoch;
  int64_t seconds = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), seconds);
  std::optional<uint64_t> fileTime;
  // from_chars takes an optional leading minus but no plus sign or spaces, and the whole text must
  // be consumed, so "12x" and an empty value are refused.
  if (!text.empty() && result.ec == std::errc() && result.ptr == text.data() + text.size()) {
    fileTime = FileTimeFromUnixSeconds(seconds);
  }
  if (!fileTime && error != nullptr) {
    *error = "SOURCE_DATE_EPOCH is '" + text + "', not a number of seconds since 1970-01-01";
  }
  return fileTime;
}

}  // namespace vorbask::lang
