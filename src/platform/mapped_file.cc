#include "platform/mapped_file.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

#include "platform/system_error.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vorbask::platform {
namespace {

std::string LastErrorText() { return SystemErrorText(LastSystemError()); }

bool FitsAddressSpace(uint64_t size) { return size <= std::numeric_limits<size_t>::max(); }

// The first room given to a file whose size is not known.
constexpr size_t kUnknownSizeRoom = 64 * 1024;

}  // namespace

ReadOutcome MappedFile::Read(uint64_t limit, ReadBuffer* buffer, std::string* error) {
  buffer->Clear();
  if (kind_ != FileKind::kRegular) {
    *error = "not a regular file";
    return ReadOutcome::kFailed;
  }
  if (size_ > limit) return ReadOutcome::kTooLarge;
  // A known size is read up to; an unknown one (0) to the end, growing the
  // room as it fills, to one byte past the limit so that more is seen.
  const uint64_t most = size_ > 0 ? size_ : limit + 1;
  if (!FitsAddressSpace(most)) {
    *error = "the file does not fit in memory";
    return ReadOutcome::kFailed;
  }
  while (buffer->size() < most) {
    if (buffer->spare().empty()) {
      const uint64_t room =
          size_ > 0 ? size_ : std::max<uint64_t>(kUnknownSizeRoom, 2 * buffer->capacity());
      if (!buffer->Reserve(static_cast<size_t>(std::min(room, most)))) {
        *error = "out of memory";
        return ReadOutcome::kFailed;
      }
    }
    // Never past `most`: a file that grew since it was opened is read as it
    // was then, as a mapping would see it.
    const std::span<uint8_t> spare = buffer->spare();
    const size_t room =
        static_cast<size_t>(std::min<uint64_t>(spare.size(), most - buffer->size()));
    size_t count = 0;
    if (!ReadSome(spare.data(), room, &count, error)) return ReadOutcome::kFailed;
    if (count == 0) break;  // the end, maybe sooner than the size said
    buffer->Append(count);
  }
  return buffer->size() > limit ? ReadOutcome::kTooLarge : ReadOutcome::kRead;
}

MappedFile::~MappedFile() { Close(); }

#if defined(_WIN32)

bool MappedFile::Open(const std::filesystem::path& path, std::string* error) {
  Close();
  // Others may go on reading, writing, renaming or deleting the file; Windows
  // still refuses to shorten it while a view is mapped.
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *error = LastErrorText();
    return false;
  }
  file_ = file;
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(file) != FILE_TYPE_DISK) {
    kind_ = FileKind::kOther;
  } else if (!GetFileInformationByHandle(file, &info)) {
    *error = LastErrorText();
    Close();
    return false;
  } else if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    kind_ = FileKind::kDirectory;
  } else {
    kind_ = FileKind::kRegular;
    size_ = uint64_t{info.nFileSizeHigh} << 32 | info.nFileSizeLow;
  }
  return true;
}

bool MappedFile::Map(std::string* error, PageTables) {
  if (file_ == nullptr || kind_ != FileKind::kRegular || size_ == 0 || !FitsAddressSpace(size_)) {
    *error = "the file cannot be mapped";
    return false;
  }
  const HANDLE mapping =
      CreateFileMappingW(static_cast<HANDLE>(file_), nullptr, PAGE_READONLY, 0, 0, nullptr);
  if (mapping == nullptr) {
    *error = LastErrorText();
    return false;
  }
  mapping_ = mapping;
  void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, static_cast<SIZE_T>(size_));
  if (view == nullptr) {
    *error = LastErrorText();
    return false;
  }
  data_ = static_cast<const uint8_t*>(view);
  return true;
}

void MappedFile::Close() noexcept {
  if (data_ != nullptr) UnmapViewOfFile(data_);
  if (mapping_ != nullptr) CloseHandle(static_cast<HANDLE>(mapping_));
  if (file_ != nullptr) CloseHandle(static_cast<HANDLE>(file_));
  data_ = nullptr;
  mapping_ = nullptr;
  file_ = nullptr;
  kind_ = FileKind::kOther;
  size_ = 0;
}

bool MappedFile::ReadSome(uint8_t* into, size_t room, size_t* count, std::string* error) {
  // ReadFile takes a 32-bit count.
  const auto ask = static_cast<DWORD>(std::min<size_t>(room, 1u << 30));
  DWORD read = 0;
  if (!ReadFile(static_cast<HANDLE>(file_), into, ask, &read, nullptr)) {
    *error = LastErrorText();
    return false;
  }
  *count = read;
  return true;
}

bool MappedFile::MappedBytesIntact(std::string*) const { return true; }

void FillPageTables(std::span<const uint8_t>) {}

#else

bool MappedFile::Open(const std::filesystem::path& path, std::string* error) {
  Close();
  // O_NONBLOCK: opening a pipe without a writer must not wait; it has no
  // effect on the reads of a regular file.
  const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (descriptor < 0) {
    *error = LastErrorText();
    return false;
  }
  descriptor_ = descriptor;
  struct stat info {};
  if (fstat(descriptor, &info) != 0) {
    *error = LastErrorText();
    Close();
    return false;
  }
  if (S_ISREG(info.st_mode)) {
    kind_ = FileKind::kRegular;
    size_ = static_cast<uint64_t>(info.st_size);
  } else {
    kind_ = S_ISDIR(info.st_mode) ? FileKind::kDirectory : FileKind::kOther;
  }
  return true;
}

// Linux fills the mapping's page tables from the file cache in one go
// instead of taking a fault for every few pages as the search reaches them.
#if defined(MAP_POPULATE)
constexpr int kPopulate = MAP_POPULATE;
#else
constexpr int kPopulate = 0;
#endif

bool MappedFile::Map(std::string* error, PageTables tables) {
  if (descriptor_ < 0 || kind_ != FileKind::kRegular || size_ == 0 || !FitsAddressSpace(size_)) {
    *error = "the file cannot be mapped";
    return false;
  }
  const int fill = tables == PageTables::kFillNow ? kPopulate : 0;
  void* view =
      mmap(nullptr, static_cast<size_t>(size_), PROT_READ, MAP_PRIVATE | fill, descriptor_, 0);
  if (view == MAP_FAILED) {
    *error = LastErrorText();
    return false;
  }
  if (!guard_.Arm(view, static_cast<size_t>(size_))) {
    munmap(view, static_cast<size_t>(size_));
    *error = "the mapping cannot be guarded against the file becoming shorter";
    return false;
  }
  // The scan reads the bytes once from start to end.
  madvise(view, static_cast<size_t>(size_), MADV_SEQUENTIAL);
  data_ = static_cast<const uint8_t*>(view);
  return true;
}

bool MappedFile::MappedBytesIntact(std::string* reason) const {
  struct stat info {};
  if (fstat(descriptor_, &info) == 0 && static_cast<uint64_t>(info.st_size) < size_) {
    *reason = "the file became shorter while it was being read";
    return false;
  }
  if (guard_.faulted()) {
    *reason = "part of the file could not be read";
    return false;
  }
  return true;
}

void FillPageTables(std::span<const uint8_t> part) {
#if defined(MADV_POPULATE_READ)
  if (!part.empty()) madvise(const_cast<uint8_t*>(part.data()), part.size(), MADV_POPULATE_READ);
#else
  (void)part;
#endif
}

bool MappedFile::ReadSome(uint8_t* into, size_t room, size_t* count, std::string* error) {
  for (;;) {
    const ssize_t read = ::read(descriptor_, into, std::min<size_t>(room, SSIZE_MAX));
    if (read >= 0) {
      *count = static_cast<size_t>(read);
      return true;
    }
    // The scanning threads run with signals blocked; a read that one cuts
    // short anyway is simply made again.
    if (errno != EINTR) {
      *error = LastErrorText();
      return false;
    }
  }
}

void MappedFile::Close() noexcept {
  guard_.Disarm();
  if (data_ != nullptr) munmap(const_cast<uint8_t*>(data_), static_cast<size_t>(size_));
  if (descriptor_ >= 0) close(descriptor_);
  data_ = nullptr;
  descriptor_ = -1;
  kind_ = FileKind::kOther;
  size_ = 0;
}

#endif

}  // namespace vorbask::platform
