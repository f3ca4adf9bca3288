// The services of the operating system that the module relies on. This folder
// is the only place where Windows and POSIX differ: on Windows these functions
// call the Win32 services; elsewhere they are small implementations of ours
// that give the results the rest of the module expects (UTF-8 as the ANSI code
// page, local time through the C library).
#ifndef VORBASK_PLATFORM_PLATFORM_H_
#define VORBASK_PLATFORM_PLATFORM_H_

#include <cstdint>

namespace vorbask::platform {

#if defined(_WIN32)
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// Writes the full file name of the module (on Windows the module instance
// `module`; elsewhere the shared object or executable that contains
// `address`) into buffer, NUL-terminated. False, with buffer empty, when the
// name cannot be found or does not fit in size bytes with its terminator: a
// name cut short names another file.
bool QueryModuleFileName(void* module, const void* address, char* buffer, uint32_t size) noexcept;

// Conversions between the ANSI code page and UTF-16, with the contract of
// MultiByteToWideChar / WideCharToMultiByte (code page CP_ACP, flags 0):
// sourceLength -1 means "up to and including the NUL"; a capacity of 0 asks
// for the size needed; the result is the number of units or bytes written (or
// needed), 0 on failure, including a destination that is too small. Invalid
// input becomes the replacement character (U+FFFD, or '?' where the code
// page has no form for it).
int32_t AnsiToUtf16(const char* source, int32_t sourceLength, char16_t* destination,
                    int32_t capacity) noexcept;
int32_t Utf16ToAnsi(const char16_t* source, int32_t sourceLength, char* destination,
                    int32_t capacity) noexcept;

// The fields of a Win32 SYSTEMTIME, in its order.
struct CalendarTime {
  uint16_t year;
  uint16_t month;
  uint16_t dayOfWeek;
  uint16_t day;
  uint16_t hour;
  uint16_t minute;
  uint16_t second;
  uint16_t milliseconds;
};

// A FILETIME in UTC (100 ns intervals since 1601-01-01) as local calendar
// time. False when the platform cannot represent it.
bool FileTimeToLocalCalendar(uint64_t fileTime, CalendarTime* out) noexcept;

}  // namespace vorbask::platform

#endif  // VORBASK_PLATFORM_PLATFORM_H_
