// A file opened read-only whose bytes are then either mapped into memory
// whole, to be scanned where the operating system keeps them, or read into a
// buffer that the caller keeps from one file to the next.
//
// Opening and mapping or reading are two steps: between them the caller can
// look at the kind and size of what it opened (taken from the open file
// itself, so they cannot change under it) and choose.
#ifndef VORBASK_PLATFORM_MAPPED_FILE_H_
#define VORBASK_PLATFORM_MAPPED_FILE_H_

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "platform/mapping_guard.h"
#include "platform/read_buffer.h"

namespace vorbask::platform {

enum class FileKind {
  kRegular,
  kDirectory,
  kOther,  // pipe, device, socket...
};

enum class ReadOutcome {
  kRead,      // the bytes are in the buffer (maybe none)
  kTooLarge,  // more than the limit
  kFailed,    // the system's reason is in *error
};

class MappedFile {
 public:
  MappedFile() = default;
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  // Opens path read-only, following symbolic links, without waiting on a
  // pipe that has no writer. False with the system's reason in *error.
  bool Open(const std::filesystem::path& path, std::string* error);

  FileKind kind() const { return kind_; }
  // Size in bytes at the time of opening (regular files).
  uint64_t size() const { return size_; }

  // How the page tables of a mapping are filled (Linux; elsewhere always
  // on first touch).
  enum class PageTables {
    kFillNow,       // all at once, from the file cache, while mapping
    kOnFirstTouch,  // as the pages are first read (by whichever thread)
  };

  // Maps the whole opened file read-only: a regular file of at least one byte
  // whose size fits the address space. False with the reason in *error.
  // The mapping is guarded (see GuardedRange): a page that the file no
  // longer holds, or that cannot be read, reads as zeros instead of ending
  // the process; a mapping that cannot be guarded is not made.
  bool Map(std::string* error, PageTables tables = PageTables::kFillNow);
  // The mapped bytes; empty before a successful Map.
  std::span<const uint8_t> bytes() const { return {data_, data_ != nullptr ? size_t(size_) : 0}; }
  // After the mapped bytes were read: whether they were the file's all along.
  // False, with why in *reason, when the file became shorter than it was
  // when opened (the pages past its new end read as zeros) or a page could
  // not be read; what was made of the bytes must then be thrown away.
  bool MappedBytesIntact(std::string* reason) const;

  // Reads the opened regular file from its start into buffer: size() bytes,
  // or up to its end when it ends sooner. A file whose size reads as 0 (the
  // files of /proc, many of /sys) is read to its end, whatever that is. At
  // most limit bytes: a file with more yields kTooLarge.
  ReadOutcome Read(uint64_t limit, ReadBuffer* buffer, std::string* error);

  // One read of at most `room` bytes into `into`, from where the last read
  // ended; *count 0 at the end.
  bool ReadSome(uint8_t* into, size_t room, size_t* count, std::string* error);

 private:
  void Close() noexcept;

  FileKind kind_ = FileKind::kOther;
  uint64_t size_ = 0;
  const uint8_t* data_ = nullptr;  // null until mapped
  GuardedRange guard_;             // armed while mapped
#if defined(_WIN32)
  void* file_ = nullptr;     // HANDLE; null when nothing is open
  void* mapping_ = nullptr;  // HANDLE of the file mapping object
#else
  int descriptor_ = -1;
#endif
};

// Asks the system to fill the page tables of part of a mapping (Linux) from
// the file cache in one go, as a thread about to read it would otherwise
// fault them in a few pages at a time. start must be where a page begins.
// Only a hint: where it is not supported, or the file no longer reaches that
// far, nothing happens.
void FillPageTables(std::span<const uint8_t> part);

}  // namespace vorbask::platform

#endif  // VORBASK_PLATFORM_MAPPED_FILE_H_
