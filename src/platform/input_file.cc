/*
 * Opens an input path, following links, and refuses it unless the opened object is a regular file,
 * deciding from the handle or descriptor rather than from the path. OpenFile holds the platform
 * handle and closes it when it goes out of scope. Its Open classifies the file and fills in its
 * identity, and its Read returns one chunk. CheckRegularFile only opens. ReadRegularFile then
 * grows a vector in kReadChunk steps until a read returns zero, so the result does not depend on
 * the size the file reports.
 */
#include "platform/input_file.h"

#include <new>

#include "platform/file_type.h"
#include "platform/system_error.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace vorbask::platform {
namespace {

// The step by which ReadRegularFile grows its vector, and the size of each read.
constexpr size_t kReadChunk = 64 * 1024;

#if defined(_WIN32)

class OpenFile {
 public:
  ~OpenFile() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }

  bool Open(const std::filesystem::path& path, FileIdentity* identity, std::string* error) {
    // FILE_FLAG_BACKUP_SEMANTICS opens a directory too, so that it can be
    // told apart from a file that cannot be opened.
    handle_ = CreateFileW(path.c_str(), GENERIC_READ,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle_ == INVALID_HANDLE_VALUE) return Failed(error);
    const DWORD type = GetFileType(handle_);
    // Disk files, and directories opened with backup semantics, report FILE_TYPE_DISK; other
    // handle types are mapped to the nearest FileType for the message.
    if (type != FILE_TYPE_DISK) {
      *error = NotRegularReason(type == FILE_TYPE_CHAR   ? FileType::kCharacterDevice
                                : type == FILE_TYPE_PIPE ? FileType::kFifo
                                                         : FileType::kOther);
      return false;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle_, &info)) return Failed(error);
    // A directory passes the type test above, so this attribute bit is what rejects it.
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      *error = NotRegularReason(FileType::kDirectory);
      return false;
    }
    identity->volume = info.dwVolumeSerialNumber;
    identity->file = uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow;
    return true;
  }

  // Bytes read into buffer; 0 at the end; -1 on failure.
  int64_t Read(uint8_t* buffer, size_t size, std::string* error) {
    DWORD got = 0;
    // The size is cast to DWORD; ReadRegularFile passes kReadChunk, which fits.
    if (!ReadFile(handle_, buffer, static_cast<DWORD>(size), &got, nullptr)) {
      Failed(error);
      return -1;
    }
    return got;
  }

 private:
  static bool Failed(std::string* error) {
    *error = SystemErrorText(LastSystemError());
    return false;
  }

  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

#else

class OpenFile {
 public:
  ~OpenFile() {
    if (descriptor_ >= 0) close(descriptor_);
  }

  bool Open(const std::filesystem::path& path, FileIdentity* identity, std::string* error) {
    // O_NONBLOCK: opening a FIFO without a writer must not wait. It has no
    // effect on the reads of a regular file.
    descriptor_ = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    struct stat info {};
    // A failed open leaves descriptor_ negative, so the destructor skips close; fstat examines the
    // object actually opened.
    if (descriptor_ < 0 || fstat(descriptor_, &info) != 0) return Failed(error);
    if (!S_ISREG(info.st_mode)) {
      *error = NotRegularReason(S_ISDIR(info.st_mode)    ? FileType::kDirectory
                                : S_ISCHR(info.st_mode)  ? FileType::kCharacterDevice
                                : S_ISBLK(info.st_mode)  ? FileType::kBlockDevice
                                : S_ISFIFO(info.st_mode) ? FileType::kFifo
                                : S_ISSOCK(info.st_mode) ? FileType::kSocket
                                                         : FileType::kOther);
      return false;
    }
    identity->volume = static_cast<uint64_t>(info.st_dev);
    identity->file = static_cast<uint64_t>(info.st_ino);
    return true;
  }

  int64_t Read(uint8_t* buffer, size_t size, std::string* error) {
    for (;;) {
      const ssize_t got = read(descriptor_, buffer, size);
      // Zero means end of file; only a read cut short by a signal is retried, and any other error
      // ends with the system's text.
      if (got >= 0) return got;
      if (errno != EINTR) {
        Failed(error);
        return -1;
      }
    }
  }

 private:
  static bool Failed(std::string* error) {
    *error = SystemErrorText(LastSystemError());
    return false;
  }

  int descriptor_ = -1;
};

#endif

}  // namespace

bool CheckRegularFile(const std::filesystem::path& path, FileIdentity* identity,
                      std::string* error) {
  OpenFile file;
  return file.Open(path, identity, error);
}

bool ReadRegularFile(const std::filesystem::path& path, FileIdentity* identity,
                     std::vector<uint8_t>* bytes, std::string* error) {
  OpenFile file;
  if (!file.Open(path, identity, error)) return false;
  // Any earlier contents are dropped, so on return bytes holds only this file.
  bytes->clear();
  try {
    for (;;) {
      const size_t used = bytes->size();
      // The vector grows by a whole chunk before each read and is trimmed back to what arrived, so
      // it never keeps unread space; a failed read (-1) trims it back to used.
      bytes->resize(used + kReadChunk);
      const int64_t got = file.Read(bytes->data() + used, kReadChunk, error);
      bytes->resize(used + static_cast<size_t>(got > 0 ? got : 0));
      if (got < 0) return false;
      if (got == 0) return true;
    }
  } catch (const std::bad_alloc&) {
    // resize throws bad_alloc for a file too large for memory; the partial content is dropped.
    bytes->clear();
    *error = "too large to be read into memory";
    return false;
  }
}

}  // namespace vorbask::platform
