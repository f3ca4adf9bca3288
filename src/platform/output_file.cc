/*
 * Replaces an output file's whole content without ever leaving a half-written file under its name.
 * ResolveOutput follows symbolic links from the named path to the file that will actually be
 * replaced, refuses anything there that is not a regular file, and records whether it exists.
 * ReplaceFileContent then has a TemporaryFile created beside that target, writes every byte into
 * it, flushes and closes it, and renames it over the target. Until the rename succeeds the
 * temporary keeps its path, so its destructor deletes it after any failed step. On POSIX the new
 * file also takes the old one's mode, and its owner where the process may give it.
 */
#include "platform/output_file.h"

#include <algorithm>
#include <random>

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

namespace fs = std::filesystem;

// Links followed before the chain is taken for a loop (as the system does).
constexpr int kMaxLinks = 40;
// Names tried for the temporary file before giving up.
constexpr int kTemporaryAttempts = 100;

// "NAME.tmp-XXXXXXXX" beside the target.
fs::path TemporaryName(const fs::path& target, std::mt19937& random) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string suffix = ".tmp-";
  // Eight hex digits from the generator, so "out.bin" gets a name like "out.bin.tmp-3fa09c1e".
  for (int i = 0; i < 8; ++i) suffix += kDigits[random() % 16];
  fs::path name = target;
  // Appending to the path extends the file name itself, so the temporary stays in the target's
  // directory and the final rename never crosses file systems.
  name += suffix;
  return name;
}

std::string SystemReason() { return SystemErrorText(LastSystemError()); }

#if defined(_WIN32)

class TemporaryFile {
 public:
  ~TemporaryFile() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    if (!path_.empty()) DeleteFileW(path_.c_str());
  }

  bool Create(const OutputTarget& target, std::string* error) {
    std::mt19937 random(std::random_device{}());
    for (int i = 0; i < kTemporaryAttempts; ++i) {
      const fs::path name = TemporaryName(target.path, random);
      handle_ = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
      if (handle_ != INVALID_HANDLE_VALUE) {
        path_ = name;
        return true;
      }
      // Only a name that is already taken is retried; any other failure ends the attempts, and its
      // reason is reported.
      if (GetLastError() != ERROR_FILE_EXISTS) break;
    }
    *error = SystemReason();
    return false;
  }

  bool Write(std::span<const uint8_t> data, std::string* error) {
    while (!data.empty()) {
      // WriteFile takes a 32-bit count, so 3 GiB goes out in at least three calls of at most 1
      // GiB.
      const DWORD chunk = static_cast<DWORD>(std::min<size_t>(data.size(), 1u << 30));
      DWORD written = 0;
      if (!WriteFile(handle_, data.data(), chunk, &written, nullptr)) {
        *error = SystemReason();
        return false;
      }
      // A short write only advances past what was written, and the loop writes the rest.
      data = data.subspan(written);
    }
    return true;
  }

  // Flushes, closes and puts the file in the target's place.
  bool Commit(const OutputTarget& target, std::string* error) {
    const bool flushed = FlushFileBuffers(handle_) != 0;
    if (!flushed) *error = SystemReason();
    CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
    // The handle is closed even when the flush failed, so the destructor can delete the temporary.
    if (!flushed) return false;
    // ReplaceFileW gives the new file the old one's security descriptor and
    // attributes.
    const bool moved = target.exists
                           ? ReplaceFileW(target.path.c_str(), path_.c_str(), nullptr,
                                          REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr) != 0
                           : MoveFileExW(path_.c_str(), target.path.c_str(),
                                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    if (!moved) {
      *error = SystemReason();
      return false;
    }
    // From here the temporary's name is the target's, so the destructor must not delete it.
    path_.clear();
    return true;
  }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  fs::path path_;  // empty once renamed
};

#else

class TemporaryFile {
 public:
  ~TemporaryFile() {
    if (descriptor_ >= 0) close(descriptor_);
    if (!path_.empty()) unlink(path_.c_str());
  }

  bool Create(const OutputTarget& target, std::string* error) {
    std::mt19937 random(std::random_device{}());
    for (int i = 0; i < kTemporaryAttempts; ++i) {
      const fs::path name = TemporaryName(target.path, random);
      // O_EXCL never opens an existing name, not even through a link; the 0666 mode is reduced by
      // the umask.
      descriptor_ = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (descriptor_ >= 0) {
        path_ = name;
        return KeepPermissions(target, error);
      }
      if (errno != EEXIST) break;
    }
    *error = SystemReason();
    return false;
  }

  bool Write(std::span<const uint8_t> data, std::string* error) {
    while (!data.empty()) {
      const ssize_t written = write(descriptor_, data.data(), data.size());
      if (written < 0 && errno == EINTR) continue;
      // A write of zero bytes is taken as failure rather than retried, so the loop cannot spin
      // forever.
      if (written <= 0) {
        *error = written < 0 ? SystemReason() : "nothing could be written";
        return false;
      }
      data = data.subspan(static_cast<size_t>(written));
    }
    return true;
  }

  bool Commit(const OutputTarget& target, std::string* error) {
    const bool flushed = fsync(descriptor_) == 0;
    if (!flushed) *error = SystemReason();
    const bool closed = close(descriptor_) == 0;
    descriptor_ = -1;
    // A failed close also counts, but it does not overwrite the reason of a failed fsync.
    if (flushed && !closed) *error = SystemReason();
    if (!flushed || !closed) return false;
    if (rename(path_.c_str(), target.path.c_str()) != 0) {
      *error = SystemReason();
      return false;
    }
    path_.clear();
    // The rename itself reaches the disk with the directory.
    const fs::path parent = target.path.parent_path();
    // A bare file name has an empty parent, meaning the current directory; a directory that cannot
    // be opened or flushed is ignored, as the replacement is already done.
    const int directory = open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_CLOEXEC);
    if (directory >= 0) {
      fsync(directory);
      close(directory);
    }
    return true;
  }

 private:
  // The existing file's mode, and its owner and group when this process may
  // give them (root may; others keep their own, as any editor does).
  bool KeepPermissions(const OutputTarget& target, std::string* error) {
    struct stat info {};
    // With no old file, or one that cannot be read, the new file keeps the mode it was created
    // with.
    if (!target.exists || stat(target.path.c_str(), &info) != 0) return true;
    if (info.st_uid != geteuid() || info.st_gid != getegid()) {
      // Changing the owner is only attempted; when it fails the file keeps this process's owner.
      [[maybe_unused]] const int ignored = fchown(descriptor_, info.st_uid, info.st_gid);
    }
    // 07777 keeps the permission, setuid, setgid and sticky bits and drops the file-type bits of
    // st_mode.
    if (fchmod(descriptor_, info.st_mode & 07777) != 0) {
      *error = "cannot give the new file the old one's permissions: " + SystemReason();
      return false;
    }
    return true;
  }

  int descriptor_ = -1;
  fs::path path_;  // empty once renamed
};

#endif

}  // namespace

bool ResolveOutput(const fs::path& named, OutputTarget* target, std::string* error) {
  fs::path path = named;
  for (int links = 0; links <= kMaxLinks; ++links) {
    std::error_code failure;
    const fs::file_status status = fs::symlink_status(path, failure);
    // This is checked before the error, because a missing file also comes back with one; a
    // dangling link thus names the file to create.
    if (status.type() == fs::file_type::not_found) {
      *target = {path, false, {}};
      return true;
    }
    if (failure) {
      *error = failure.message();
      return false;
    }
    // symlink_status does not follow links, so each hop of the chain is looked at here.
    if (status.type() != fs::file_type::symlink) {
      const FileType type = FileTypeOf(status.type());
      if (type != FileType::kRegular) {
        *error = std::string("is ") + FileTypeName(type) +
                 ", not a regular file; refusing to replace it";
        return false;
      }
      *target = {path, true, {}};
      return IdentifyFile(path, &target->identity, error);
    }
    const fs::path link = fs::read_symlink(path, failure);
    if (failure) {
      *error = failure.message();
      return false;
    }
    // A relative link is resolved against the link's directory: "dir/a" pointing at "b" becomes
    // "dir/b".
    path = link.is_absolute() ? link : path.parent_path() / link;
  }
  *error = "too many levels of symbolic links";
  return false;
}

bool ReplaceFileContent(const OutputTarget& target, std::span<const uint8_t> data,
                        std::string* error) {
  TemporaryFile temporary;
  // Each step runs only after the previous one succeeds, and the first failure's reason stays in
  // *error.
  return temporary.Create(target, error) && temporary.Write(data, error) &&
         temporary.Commit(target, error);
}

}  // namespace vorbask::platform
