// Which file a path leads to, so that a directory walk that follows links can
// tell when it comes back to a directory it has already seen.
#ifndef VORBASK_PLATFORM_FILE_IDENTITY_H_
#define VORBASK_PLATFORM_FILE_IDENTITY_H_

#include <compare>
#include <cstdint>
#include <filesystem>
#include <string>

namespace vorbask::platform {

// Device and file number on POSIX; volume serial number and file index on
// Windows.
struct FileIdentity {
  uint64_t volume = 0;
  uint64_t file = 0;
  auto operator<=>(const FileIdentity&) const = default;
};

// The identity of what path leads to (following links). False with the
// system's reason in *error.
bool IdentifyFile(const std::filesystem::path& path, FileIdentity* identity, std::string* error);

}  // namespace vorbask::platform

#endif  // VORBASK_PLATFORM_FILE_IDENTITY_H_
