// SignatureLibraryLoad: reads the whole file, unpacks the container (envelope
// check and decryption under the file key, in the file's own buffer) and
// parses it. The file's buffer is released before it returns. The two
// steps are also offered apart, for callers that look at the file's bytes
// before they parse them, and as one pass that reads the file in pieces and
// digests and decrypts each while it is in the processor's cache, for the
// module, which tells library files apart by their digest.
#include <algorithm>
#include <climits>
#include <memory>
#include <new>
#include <utility>

#include "library/envelope.h"
#include "library/file_key.h"
#include "library/signature_library.h"
#include "platform/file_image.h"

namespace vorbask {
namespace {

// The whole file in memory (files of 2 GiB or more are outside the format);
// null, with the reason in why, when it could not be read whole.
std::unique_ptr<uint8_t[]> TakeLibraryFile(platform::FileImage file, uint32_t* size,
                                           LibraryDiagnosis* why) {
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

LibraryFileImage ImageOf(platform::FileImage file, LibraryDiagnosis* why) {
  LibraryFileImage image;
  image.bytes = TakeLibraryFile(std::move(file), &image.size, why);
  if (image.bytes == nullptr) image.size = 0;
  return image;
}

constexpr uint32_t kLeastFileSize = kEnvelopeSize + 1;

// Adds each piece to the digest as stored, then decrypts its bytes past the
// envelope.
class DigestAndDecrypt final : public platform::FilePieceVisitor {
 public:
  DigestAndDecrypt() noexcept { Rc4InitWithFileKey(&rc4_); }

  void Visit(uint8_t* piece, size_t offset, size_t size) noexcept override {
    digest_.Add(piece, size);
    const size_t envelope = offset < kEnvelopeSize ? std::min(kEnvelopeSize - offset, size) : 0;
    Rc4Crypt(&rc4_, piece + envelope, piece + envelope, static_cast<int32_t>(size - envelope));
  }

  Sha256Digest Finish() noexcept { return digest_.Finish(); }

 private:
  Sha256Stream digest_;
  Rc4State rc4_;
};

}  // namespace

LibraryFileImage SignatureLibraryReadFile(const char* path, LibraryDiagnosis* why) {
  if (path == nullptr) {
    Fail(why, {.check = LibraryCheck::kNoPath});
    return {};
  }
  return ImageOf(platform::ReadFileImage(path, kLeastFileSize, INT32_MAX), why);
}

LibraryFileImage SignatureLibraryReadDecrypted(const char* path, Sha256Digest* digest,
                                               LibraryDiagnosis* why) {
  if (path == nullptr) {
    Fail(why, {.check = LibraryCheck::kNoPath});
    return {};
  }
  DigestAndDecrypt visitor;
  LibraryFileImage image =
      ImageOf(platform::ReadFileImageInPieces(path, kLeastFileSize, INT32_MAX, visitor), why);
  *digest = visitor.Finish();
  return image;
}

SignatureLibraryPtr SignatureLibraryParseDecrypted(const uint8_t* image, uint32_t size,
                                                   LibraryDiagnosis* why) {
  const std::optional<std::span<const uint8_t>> container = DecryptedContainer({image, size}, why);
  if (!container) return nullptr;
  return SignatureLibraryParse(container->data(), static_cast<uint32_t>(container->size()), why);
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
