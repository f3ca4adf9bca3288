/*
 * Reads a whole file into one heap buffer through the C library. MeasureFile finds the size by
 * seeking to the end and back; ReadImage checks that size against the asked range, allocates
 * exactly that many bytes without throwing, and advises huge pages. It then reads either with one
 * fread or in kFilePiece pieces handed to a visitor. Each failed stage leaves its own status, and
 * the buffer is handed over only when every measured byte arrived.
 */
#include "platform/file_image.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <new>
#include <utility>

#include "platform/huge_pages.h"

namespace vorbask::platform {
int64_t MeasureFile(std::FILE* file) noexcept {
  if (std::fseek(file, 0, SEEK_END) != 0) return -1;
  const long size = std::ftell(file);
  // ftell's long is checked before it is widened, and a size above INT32_MAX is treated like one
  // that cannot be measured.
  if (size < 0 || size > INT32_MAX) return -1;
  if (std::fseek(file, 0, SEEK_SET) != 0) return -1;
  return size;
}

namespace {

// Reads length bytes into bytes, in pieces handed to visitor when there is
// one; yields the bytes read.
size_t ReadInto(std::FILE* file, uint8_t* bytes, size_t length, FilePieceVisitor* visitor) {
  if (visitor == nullptr) return std::fread(bytes, 1, length, file);
  size_t read = 0;
  while (read < length) {
    const size_t want = std::min(kFilePiece, length - read);
    const size_t got = std::fread(bytes + read, 1, want, file);
    visitor->Visit(bytes + read, read, got);
    read += got;
    // A short piece means end of file or an error; the visitor has already seen the bytes that did
    // arrive.
    if (got < want) break;
  }
  return read;
}

FileImage ReadImage(const char* path, uint32_t minSize, uint32_t maxSize,
                    FilePieceVisitor* visitor) noexcept {
  FileImage image;
  const FilePtr file(std::fopen(path, "rb"));
  if (file == nullptr) return image;
  image.measured = MeasureFile(file.get());
  // The uint32_t bounds convert to int64_t, so a measured -1 is below any minSize, including 0,
  // and lands here.
  if (image.measured < minSize || image.measured > maxSize) {
    image.status = FileImageStatus::kSizeOutOfRange;
    return image;
  }
  const auto length = static_cast<size_t>(image.measured);
  std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[length]);
  if (bytes == nullptr) {
    image.status = FileImageStatus::kOutOfMemory;
    return image;
  }
  // The read fills the buffer whole.
  AdviseHugePages(bytes.get(), length);
  image.read = ReadInto(file.get(), bytes.get(), length, visitor);
  if (image.read != length) {
    image.status = FileImageStatus::kShortRead;
    return image;
  }
  image.bytes = std::move(bytes);
  image.status = FileImageStatus::kOk;
  return image;
}

}  // namespace

FileImage ReadFileImage(const char* path, uint32_t minSize, uint32_t maxSize) noexcept {
  return ReadImage(path, minSize, maxSize, nullptr);
}

FileImage ReadFileImageInPieces(const char* path, uint32_t minSize, uint32_t maxSize,
                                FilePieceVisitor& visitor) noexcept {
  return ReadImage(path, minSize, maxSize, &visitor);
}

}  // namespace vorbask::platform
