// Files that the tool's user names as inputs (rule sources, libraries,
// containers): regular files only, read whole. Anything else is refused with
// a one-line reason ("is a directory", "is a FIFO, not a regular file"), found
// on the opened file itself, before any read: a FIFO without a writer is not
// waited on and a device that never ends is not read.
#ifndef VORBASK_PLATFORM_INPUT_FILE_H_
#define VORBASK_PLATFORM_INPUT_FILE_H_

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/file_identity.h"

namespace vorbask::platform {

// Opens path (following links) and checks that it is a regular file that
// can be read. False with the reason in *error.
bool CheckRegularFile(const std::filesystem::path& path, FileIdentity* identity,
                      std::string* error);

// The same, and reads the file to its end (whatever size it reports).
bool ReadRegularFile(const std::filesystem::path& path, FileIdentity* identity,
                     std::vector<uint8_t>* bytes, std::string* error);

}  // namespace vorbask::platform

#endif  // VORBASK_PLATFORM_INPUT_FILE_H_
