/*
 * Maps std::filesystem file types onto the module's FileType and names each kind for messages.
 * Filesystem types the switch does not list, such as symlink, not_found or unknown, become kOther.
 */
#include "platform/file_type.h"

#include <string>

namespace vorbask::platform {

FileType FileTypeOf(std::filesystem::file_type type) {
  switch (type) {
    case std::filesystem::file_type::regular:
      return FileType::kRegular;
    case std::filesystem::file_type::directory:
      return FileType::kDirectory;
    case std::filesystem::file_type::character:
      return FileType::kCharacterDevice;
    case std::filesystem::file_type::block:
      return FileType::kBlockDevice;
    case std::filesystem::file_type::fifo:
      return FileType::kFifo;
    case std::filesystem::file_type::socket:
      return FileType::kSocket;
    default:
      return FileType::kOther;
  }
}

const char* FileTypeName(FileType type) {
  switch (type) {
    case FileType::kRegular:
      return "a regular file";
    case FileType::kDirectory:
      return "a directory";
    case FileType::kCharacterDevice:
      return "a character device";
    case FileType::kBlockDevice:
      return "a block device";
    case FileType::kFifo:
      return "a FIFO";
    case FileType::kSocket:
      return "a socket";
    case FileType::kOther:
      break;
  }
  // Reached by kOther and by any value outside the enumerators, so every input yields a string.
  return "an unknown kind of file";
}

std::string NotRegularReason(FileType type) {
  if (type == FileType::kDirectory) return "is a directory";
  // For kSocket this yields "is a socket, not a regular file"; a directory gets the shorter form
  // above.
  return std::string("is ") + FileTypeName(type) + ", not a regular file";
}

}  // namespace vorbask::platform
