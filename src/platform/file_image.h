// A whole file read into memory with one request: the way the module takes in
// both of its file inputs, the library file and a file to scan.
#ifndef VORBASK_PLATFORM_FILE_IMAGE_H_
#define VORBASK_PLATFORM_FILE_IMAGE_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

namespace vorbask::platform {

enum class FileImageStatus {
  kOk,
  kOpenFailed,      // the file does not open
  kSizeOutOfRange,  // outside the asked range, or not measurable
  kOutOfMemory,     // no buffer for the measured size
  kShortRead,       // fewer bytes arrived than were measured
};

struct FileImage {
  FileImageStatus status = FileImageStatus::kOpenFailed;
  // The file's size; -1 when it cannot be measured or exceeds INT32_MAX.
  int64_t measured = -1;
  size_t read = 0;                   // bytes that the read delivered
  std::unique_ptr<uint8_t[]> bytes;  // `measured` bytes; set only when kOk
};

// A file opened through the C library, closed when it goes.
struct FileCloser {
  void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// The file's size, or -1 when it cannot be measured (a pipe, a terminal) or
// does not fit a signed 32-bit count; the position is back at the start
// afterwards.
int64_t MeasureFile(std::FILE* file) noexcept;

// Opens path (ANSI) through the C library, measures the file and, when its
// size lies within minSize .. maxSize, reads it whole with one request. A
// file that yields fewer bytes than measured (it shrank after it was
// measured, or a read failed) is refused: the missing bytes must not be taken
// for its content. The file is closed before this returns.
FileImage ReadFileImage(const char* path, uint32_t minSize, uint32_t maxSize) noexcept;

// What a read in pieces hands each piece as it arrives, in file order: the
// bytes just read (which it may change) and where they lie in the file.
class FilePieceVisitor {
 public:
  virtual void Visit(uint8_t* piece, size_t offset, size_t size) noexcept = 0;

 protected:
  ~FilePieceVisitor() = default;
};

// The size of a piece: small enough to stay in the processor's cache.
inline constexpr size_t kFilePiece = 128 * 1024;

// ReadFileImage, reading the file in pieces of kFilePiece bytes and handing
// each to visitor while it is in the processor's cache, so that whatever
// the visitor does to the bytes takes no further pass over memory. When the
// read fails the visitor has seen only part of the file.
FileImage ReadFileImageInPieces(const char* path, uint32_t minSize, uint32_t maxSize,
                                FilePieceVisitor& visitor) noexcept;

}  // namespace vorbask::platform

#endif  // VORBASK_PLATFORM_FILE_IMAGE_H_
