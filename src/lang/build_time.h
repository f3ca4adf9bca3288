// Library build times: a Windows FILETIME (UTC, 100 ns units since
// 1601-01-01), written in sources and dumps as ISO 8601 UTC text, and shown
// by the scanning commands in local time.
#ifndef VORBASK_LANG_BUILD_TIME_H_
#define VORBASK_LANG_BUILD_TIME_H_

#include <cstdint>
#include <optional>
#include <string>

#include "platform/platform.h"

namespace vorbask::lang {

// "YYYY-MM-DD", "YYYY-MM-DDTHH:MM:SSZ" or "YYYY-MM-DDTHH:MM:SS.fffffffZ" (one
// to seven fraction digits), years 1601 to 9999; nullopt for anything else.
std::optional<uint64_t> ParseUtcTime(const std::string& text);

// "YYYY-MM-DDTHH:MM:SSZ", with as many fraction digits as the value needs
// (up to seven); nullopt beyond the year 9999.
std::optional<std::string> FormatUtcTime(uint64_t fileTime);

// A local calendar time (as platform::FileTimeToLocalCalendar or the module's
// VorbaskGetLibDate give it) as "YYYY-MM-DD HH:MM:SS".
std::string FormatLocalTime(const platform::CalendarTime& time);

// A FILETIME from seconds since 1970-01-01 UTC; nullopt when out of range.
std::optional<uint64_t> FileTimeFromUnixSeconds(int64_t seconds);

// The build time of a library: the source's own setting when there is one,
// else SOURCE_DATE_EPOCH (seconds since 1970, as the reproducible-builds
// convention has it) when set, else now. nullopt, with the reason in *error,
// when SOURCE_DATE_EPOCH is set but is not such a number.
std::optional<uint64_t> ChooseBuildTime(std::optional<uint64_t> fromSource,
                                        const std::optional<std::string>& sourceDateEpoch,
                                        uint64_t now, std::string* error);

}  // namespace vorbask::lang

#endif  // VORBASK_LANG_BUILD_TIME_H_
