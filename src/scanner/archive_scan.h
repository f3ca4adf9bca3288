// `vorbask scan` inside archives: every member of an archive (and of the
// archives inside it, to the depth limit) is scanned by the thread's engine
// like a file, and what cannot be scanned is reported as a
// member skipped or failed, never left out.
#ifndef VORBASK_SCANNER_ARCHIVE_SCAN_H_
#define VORBASK_SCANNER_ARCHIVE_SCAN_H_

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "archive/archive_limits.h"
#include "archive/archive_walker.h"
#include "scanner/engine_handle.h"
#include "scanner/match_finder.h"
#include "scanner/scan_result.h"

namespace vorbask::tool {

struct ArchiveSettings {
  bool lookInside = true;  // --no-archives turns it off
  archive::ArchiveLimits limits;
};

// The archive limits' ranges, from 1: deeper nesting than this costs stack
// and buys nothing; a member may be up to kMaxMemberLength bytes (those
// too large to hold are searched in pieces).
inline constexpr uint32_t kDeepestArchives = 100;
inline constexpr uint64_t kMostArchiveMembers = 1000000000;
inline constexpr uint64_t kMostArchiveBytes = uint64_t{1} << 50;
inline constexpr uint64_t kHighestArchiveRatio = 1000000;

// Why a member searched in pieces, too large to hold with the archives
// around it, was not opened as an archive.
inline constexpr char kNotHeldReason[] =
    "archives not looked inside: more than 64 MiB to hold in memory with the archives around it";
static_assert(archive::kMostHeldBytes == 64 * archive::kMebibyte, "kNotHeldReason states it");

// Why a scan with these settings does not look inside archives
// ("--no-archives", or that this build has no archive support); empty when
// it does.
std::string ArchivesOff(const ArchiveSettings& settings);

// Whether a scan with these settings looks inside archives: asked to, and
// built with archive support.
bool LooksInsideArchives(const ArchiveSettings& settings);

// Scans the members of bytes, the content of the file whose result is
// *file, when they are an archive: fills file->members and file->archive
// (with matches, the members' detections say what matched). Stops early,
// saying so in file->archive, after Ctrl-C.
void ScanMembers(std::span<const uint8_t> bytes, EngineHandle& engine,
                 const ArchiveSettings& settings, MatchFinder* matches, FileResult* file);

// In words, why a member was not scanned (forArchive false) or why the rest
// of an archive was not read (forArchive true); detail is the decoder's.
std::string IssueReason(archive::Issue issue, std::string_view detail,
                        const archive::ArchiveLimits& limits, bool forArchive);

}  // namespace vorbask::tool

#endif  // VORBASK_SCANNER_ARCHIVE_SCAN_H_
