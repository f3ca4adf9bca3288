// One member of an archive, named the way `vorbask scan` prints it
// ("archive.zip//dir/inner.tar//evil.exe"), for `vorbask explain`.
#ifndef VORBASK_SCANNER_ARCHIVE_MEMBER_H_
#define VORBASK_SCANNER_ARCHIVE_MEMBER_H_

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "archive/archive_limits.h"

namespace vorbask::tool {

// The file that holds the member named by path: the shortest part of path
// before a "//" that names an existing regular file; nullopt when none does.
std::optional<std::string> ArchiveFileOf(const std::string& path);

// Reads the member at path out of archiveBytes, the content of the file
// shown as file, into *member. A name matches as stored or as scan prints it
// (control characters as \xHH). False, with why in *error, when there is no
// such member or it cannot be read within limits.
bool ReadMember(std::span<const uint8_t> archiveBytes, const std::string& file,
                const std::string& path, const archive::ArchiveLimits& limits,
                std::vector<uint8_t>* member, std::string* error);

}  // namespace vorbask::tool

#endif  // VORBASK_SCANNER_ARCHIVE_MEMBER_H_
