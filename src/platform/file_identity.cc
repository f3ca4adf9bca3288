/*
 * Finds the identity of the file a path leads to, following links. On Windows it opens a handle
 * with no access rights and reads the volume serial number and 64-bit file index from it;
 * elsewhere it uses stat's device and inode. On failure *error gets the system's text and
 * *identity is left unchanged.
 */
#include "platform/file_identity.h"

#include "platform/system_error.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace vorbask::platform {

#if defined(_WIN32)

bool IdentifyFile(const std::filesystem::path& path, FileIdentity* identity, std::string* error) {
  // FILE_FLAG_BACKUP_SEMANTICS lets CreateFile open a directory; no access
  // right is needed to read its information.
  const HANDLE handle =
      CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    *error = SystemErrorText(LastSystemError());
    return false;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  const bool ok = GetFileInformationByHandle(handle, &info) != 0;
  // The error text is taken before CloseHandle, which runs on both paths so the handle is not left
  // open.
  if (!ok) *error = SystemErrorText(LastSystemError());
  CloseHandle(handle);
  if (!ok) return false;
  identity->volume = info.dwVolumeSerialNumber;
  // Joins the two 32-bit halves: high 0x1 and low 0x2 give 0x100000002.
  identity->file = uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow;
  return true;
}

#else

bool IdentifyFile(const std::filesystem::path& path, FileIdentity* identity, std::string* error) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) {
    *error = SystemErrorText(LastSystemError());
    return false;
  }
  identity->volume = static_cast<uint64_t>(info.st_dev);
  identity->file = static_cast<uint64_t>(info.st_ino);
  return true;
}

#endif

}  // namespace vorbask::platform
