// The kinds of file a path can lead to, named for messages ("is a FIFO, not
// a regular file").
#ifndef VORBASK_PLATFORM_FILE_TYPE_H_
#define VORBASK_PLATFORM_FILE_TYPE_H_

#include <filesystem>

namespace vorbask::platform {

enum class FileType {
  kRegular,
  kDirectory,
  kCharacterDevice,
  kBlockDevice,
  kFifo,
  kSocket,
  kOther,
};

FileType FileTypeOf(std::filesystem::file_type type);

// "a directory", "a character device", "a FIFO"...
const char* FileTypeName(FileType type);

// The reason a command refuses a path that is not a regular file: "is a
// directory", "is a FIFO, not a regular file".
std::string NotRegularReason(FileType type);

}  // namespace vorbask::platform

#endif  // VORBASK_PLATFORM_FILE_TYPE_H_
