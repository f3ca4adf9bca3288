// SignatureLibraryLoad: reads the whole file, unpacks the container (envelope
// check and decryption under the file key) and parses it. Every buffer of the
// load (file image, decrypted body) is released before it returns.
#include <cstdio>
#include <memory>
#include <new>

#include "library/signature_library.h"
#include "library/writer.h"

namespace vorbask {
namespace {

struct FileCloser {
  void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

bool Fail(LibraryDiagnosis* why, LibraryDiagnosis diagnosis) {
  if (why != nullptr) *why = diagnosis;
  return false;
}

// The file's size as a signed 32-bit count; -1 when it cannot be measured or
// does not fit (files of 2 GiB or more are outside the format).
int64_t MeasureFile(std::FILE* file) {
  if (std::fseek(file, 0, SEEK_END) != 0) return -1;
  const long size = std::ftell(file);
  if (size < 0 || size > INT32_MAX) return -1;
  if (std::fseek(file, 0, SEEK_SET) != 0) return -1;
  return size;
}

// The whole file in one read; fewer bytes than measured fails the load, since
// the missing bytes must not be taken for file content.
std::unique_ptr<uint8_t[]> ReadFileImage(const char* path, uint32_t* size, LibraryDiagnosis* why) {
  const FilePtr file(std::fopen(path, "rb"));
  if (file == nullptr) {
    Fail(why, {.check = LibraryCheck::kFileOpen});
    return nullptr;
  }
  const int64_t measured = MeasureFile(file.get());
  if (measured <= static_cast<int64_t>(kEnvelopeSize)) {
    Fail(why, {.check = LibraryCheck::kFileSize,
               .size = static_cast<uint64_t>(measured < 0 ? 0 : measured),
               .limit = kEnvelopeSize});
    return nullptr;
  }
  auto image = std::make_unique<uint8_t[]>(static_cast<size_t>(measured));
  const size_t read = std::fread(image.get(), 1, static_cast<size_t>(measured), file.get());
  if (read != static_cast<size_t>(measured)) {
    Fail(
        why,
        {.check = LibraryCheck::kFileRead, .size = read, .limit = static_cast<uint64_t>(measured)});
    return nullptr;
  }
  *size = static_cast<uint32_t>(measured);
  return image;
}

}  // namespace

SignatureLibraryPtr SignatureLibraryLoad(const char* path, LibraryDiagnosis* why) {
  if (path == nullptr) {
    Fail(why, {.check = LibraryCheck::kNoPath});
    return nullptr;
  }
  try {
    uint32_t size = 0;
    std::unique_ptr<uint8_t[]> image = ReadFileImage(path, &size, why);
    if (image == nullptr) return nullptr;
    const std::optional<Bytes> container = UnpackLibrary({image.get(), size}, why);
    image.reset();
    if (!container) return nullptr;
    return SignatureLibraryParse(container->data(), static_cast<uint32_t>(container->size()), why);
  } catch (const std::bad_alloc&) {
    Fail(why, {.check = LibraryCheck::kOutOfMemory});
    return nullptr;
  }
}

}  // namespace vorbask
