// A UTC FILETIME as local calendar time. On Windows: FileTimeToLocalFileTime
// then FileTimeToSystemTime. Elsewhere the C library's localtime_r, which
// honours TZ.
#include "platform/platform.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <ctime>
#endif

namespace vorbask::platform {
namespace {
// FILETIME values with the top bit set are not times: the Windows calendar
// conversion rejects them, and adding a time-zone offset to one can wrap
// around to a small value. Both platforms refuse them up front.
constexpr uint64_t kLargestFileTime = 0x7FFFFFFFFFFFFFFF;
}  // namespace

#if defined(_WIN32)

bool FileTimeToLocalCalendar(uint64_t fileTime, CalendarTime* out) noexcept {
  if (fileTime > kLargestFileTime) return false;
  FILETIME utc;
  utc.dwLowDateTime = static_cast<DWORD>(fileTime);
  utc.dwHighDateTime = static_cast<DWORD>(fileTime >> 32);
  FILETIME local;
  SYSTEMTIME st;
  if (!FileTimeToLocalFileTime(&utc, &local) || !FileTimeToSystemTime(&local, &st)) return false;
  *out = {st.wYear, st.wMonth,  st.wDayOfWeek, st.wDay,
          st.wHour, st.wMinute, st.wSecond,    st.wMilliseconds};
  return true;
}

#else

namespace {
constexpr uint64_t kTicksPerSecond = 10000000;
constexpr int64_t kSecondsFrom1601To1970 = 11644473600;
}  // namespace

bool FileTimeToLocalCalendar(uint64_t fileTime, CalendarTime* out) noexcept {
  if (fileTime > kLargestFileTime) return false;
  const int64_t seconds = static_cast<int64_t>(fileTime / kTicksPerSecond) - kSecondsFrom1601To1970;
  const auto milliseconds = static_cast<uint16_t>(fileTime % kTicksPerSecond / 10000);
  const auto t = static_cast<time_t>(seconds);
  if (static_cast<int64_t>(t) != seconds) return false;  // 32-bit time_t
  struct tm local {};
  if (localtime_r(&t, &local) == nullptr) return false;
  if (local.tm_year + 1900 < 1601 || local.tm_year + 1900 > 30827) return false;
  *out = {static_cast<uint16_t>(local.tm_year + 1900), static_cast<uint16_t>(local.tm_mon + 1),
          static_cast<uint16_t>(local.tm_wday),        static_cast<uint16_t>(local.tm_mday),
          static_cast<uint16_t>(local.tm_hour),        static_cast<uint16_t>(local.tm_min),
          static_cast<uint16_t>(local.tm_sec),         milliseconds};
  return true;
}

#endif

}  // namespace vorbask::platform
