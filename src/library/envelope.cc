#include "library/envelope.h"

#include <algorithm>
#include <climits>

#include "library/file_key.h"

namespace vorbask {

Bytes PackLibrary(std::span<const uint8_t> container) {
  Bytes file(kEnvelopeSize + container.size(), 0);
  std::copy(kEnvelopeSignature.begin(), kEnvelopeSignature.end(), file.begin());
  Rc4State rc4;
  Rc4InitWithFileKey(&rc4);
  Rc4Crypt(&rc4, container.data(), file.data() + kEnvelopeSize,
           static_cast<int32_t>(container.size()));
  return file;
}

std::optional<Bytes> UnpackLibrary(std::span<const uint8_t> file, LibraryDiagnosis* why) {
  if (file.size() <= kEnvelopeSize || file.size() > INT32_MAX) {
    Fail(why, {.check = LibraryCheck::kFileSize, .size = file.size(), .limit = kEnvelopeSize});
    return std::nullopt;
  }
  const int32_t mismatch = FindEnvelopeMismatch(file.data());
  if (mismatch >= 0) {
    Fail(why, {.check = LibraryCheck::kEnvelope, .offset = static_cast<uint64_t>(mismatch)});
    return std::nullopt;
  }
  Bytes container(file.size() - kEnvelopeSize);
  Rc4State rc4;
  Rc4InitWithFileKey(&rc4);
  Rc4Crypt(&rc4, file.data() + kEnvelopeSize, container.data(),
           static_cast<int32_t>(container.size()));
  if (why != nullptr) *why = {};
  return container;
}

}  // namespace vorbask
