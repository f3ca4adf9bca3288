#include "platform/file_image.h"

#include <climits>
#include <cstdio>
#include <new>
#include <utility>

#include "platform/huge_pages.h"

namespace vorbask::platform {
int64_t MeasureFile(std::FILE* file) noexcept {
  if (std::fseek(file, 0, SEEK_END) != 0) return -1;
  const long size = std::ftell(file);
  if (size < 0 || size > INT32_MAX) return -1;
  if (std::fseek(file, 0, SEEK_SET) != 0) return -1;
  return size;
}

FileImage ReadFileImage(const char* path, uint32_t minSize, uint32_t maxSize) noexcept {
  FileImage image;
  const FilePtr file(std::fopen(path, "rb"));
  if (file == nullptr) return image;
  image.measured = MeasureFile(file.get());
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
  image.read = std::fread(bytes.get(), 1, length, file.get());
  if (image.read != length) {
    image.status = FileImageStatus::kShortRead;
    return image;
  }
  image.bytes = std::move(bytes);
  image.status = FileImageStatus::kOk;
  return image;
}

}  // namespace vorbask::platform
