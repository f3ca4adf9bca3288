// Files that the tool writes where its user says: a library, a container, a
// dump. The named path is followed through symbolic links to the file they
// lead to (a link to nothing names the file to create), and only a regular
// file is ever replaced: a device, a FIFO or a directory is refused. The new
// content goes to a temporary file beside the target, is flushed to the disk
// and renamed over the target, so that the target holds its old content or
// all of the new one, never a part, and a link stays a link. An existing
// file keeps its permissions (on POSIX its mode and, where the system allows
// it, its owner; on Windows its security descriptor and attributes). Every
// failure is reported, and the temporary file is removed after one.
#ifndef VORBASK_PLATFORM_OUTPUT_FILE_H_
#define VORBASK_PLATFORM_OUTPUT_FILE_H_

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "platform/file_identity.h"

namespace vorbask::platform {

struct OutputTarget {
  std::filesystem::path path;  // the file to write, links followed
  bool exists = false;
  FileIdentity identity;  // of the existing file
};

// Where a write to named would go. False with the reason in *error: a
// target that is not a regular file, a link loop, what the system says.
bool ResolveOutput(const std::filesystem::path& named, OutputTarget* target, std::string* error);

// Replaces the target's content with data, as described above.
bool ReplaceFileContent(const OutputTarget& target, std::span<const uint8_t> data,
                        std::string* error);

}  // namespace vorbask::platform

#endif  // VORBASK_PLATFORM_OUTPUT_FILE_H_
