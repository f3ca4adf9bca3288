// SignatureLibraryLoad: reads the whole file, unpacks the container (envelope
// check and decryption under the file key, in the file's own buffer) and
// parses it. The file's buffer is released before it returns. The two
// steps are also offered apart, for callers that look at the file's bytes
// before they parse them.
#include <climits>
#include <memory>
#include <new>
#include <utility>

#include "library/envelope.h"
#include "library/signature_library.h"
#include "platform/file_image.h"

namespace vorbask {
namespace {

// The whole file in memory (files of 2 GiB or more are outside the format);
// null, with the reason in why, when it cannot be read whole.
std::unique_ptr<uint8_t[]> ReadLibraryFile(const char* path, uint32_t* size,
                                           LibraryDiagnosis* why) {
  platform::FileImage file = platform::ReadFileImage(path, kEnvelopeSize + 1, INT32_MAX);
  switch (file.status) {
    case platform::FileImageStatus::kOk:
      *size = static_cast<uint32_t>(file.measured);
      return std::move(file.bytes);
    case platform::FileImageStatus::kOpenFailed:
      Fail(why, {.check = LibraryCheck::kFileOpen});
      break;
    case platform::FileImageStatus::kSizeOutOfRange:
      Fail(why, {.check = LibraryCheck::kFileSize,
                 .size = static_cast<uint64_t>(file.measured < 0 ? 0 : file.measured),
                 .limit = kEnvelopeSize});
      break;
    case platform::FileImageStatus::kOutOfMemory:
      Fail(why, {.check = LibraryCheck::kOutOfMemory});
      break;
    case platform::FileImageStatus::kShortRead:
      Fail(why, {.check = LibraryCheck::kFileRead,
                 .size = file.read,
                 .limit = static_cast<uint64_t>(file.measured)});
      break;
  }
  return nullptr;
}

}  // namespace

LibraryFileImage SignatureLibraryReadFile(const char* path, LibraryDiagnosis* why) {
  LibraryFileImage image;
  if (path == nullptr) {
    Fail(why, {.check = LibraryCheck::kNoPath});
    return image;
  }
  image.bytes = ReadLibraryFile(path, &image.size, why);
  if (image.bytes == nullptr) image.size = 0;
  return image;
}

SignatureLibraryPtr SignatureLibraryUnpackInPlace(uint8_t* image, uint32_t size,
                                                  LibraryDiagnosis* why) {
  const std::optional<std::span<const uint8_t>> container =
      DecryptLibraryInPlace({image, size}, why);
  if (!container) return nullptr;
  return SignatureLibraryParse(container->data(), static_cast<uint32_t>(container->size()), why);
}

SignatureLibraryPtr SignatureLibraryLoad(const char* path, LibraryDiagnosis* why) {
  const LibraryFileImage image = SignatureLibraryReadFile(path, why);
  if (image.bytes == nullptr) return nullptr;
  return SignatureLibraryUnpackInPlace(image.bytes.get(), image.size, why);
}

}  // namespace vorbask
