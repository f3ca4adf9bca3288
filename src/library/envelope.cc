/*
 * Wraps a container in the library file and unwraps it. Packing writes the envelope signature,
 * leaves the rest of the envelope zero and RC4-encrypts the container after it. Each unpacking
 * path first runs CheckEnvelope. It then decrypts into a new buffer, decrypts in place, or only
 * returns the span that was already decrypted. On success why is reset to kOk; on failure it holds
 * the first check that failed.
 */
#include "library/envelope.h"

#include <algorithm>
#include <climits>

#include "library/file_key.h"

namespace vorbask {

Bytes PackLibrary(std::span<const uint8_t> container) {
  // Zero-filled, so file bytes 16..255 stay zero after the signature is copied in.
  Bytes file(kEnvelopeSize + container.size(), 0);
  std::copy(kEnvelopeSignature.begin(), kEnvelopeSignature.end(), file.begin());
  Rc4State rc4;
  Rc4InitWithFileKey(&rc4);
  Rc4Crypt(&rc4, container.data(), file.data() + kEnvelopeSize,
           static_cast<int32_t>(container.size()));
  return file;
}

namespace {

// The size and envelope checks of a library file, in that order.
bool CheckEnvelope(std::span<const uint8_t> file, LibraryDiagnosis* why) {
  // A file no longer than the envelope holds no container. The INT32_MAX cap keeps the container
  // length within the int32_t that Rc4Crypt takes. A 256-byte file fails with size 256 and limit
  // 256.
  if (file.size() <= kEnvelopeSize || file.size() > INT32_MAX) {
    return Fail(why,
                {.check = LibraryCheck::kFileSize, .size = file.size(), .limit = kEnvelopeSize});
  }
  // Runs only after the size test has guaranteed more than 16 bytes to compare.
  const int32_t mismatch = FindEnvelopeMismatch(file.data());
  if (mismatch >= 0) {
    return Fail(why, {.check = LibraryCheck::kEnvelope, .offset = static_cast<uint64_t>(mismatch)});
  }
  return true;
}

// Decrypts the container of a checked file into out (which may be the
// file's own container bytes).
void Decrypt(std::span<const uint8_t> file, uint8_t* out) {
  Rc4State rc4;
  Rc4InitWithFileKey(&rc4);
  Rc4Crypt(&rc4, file.data() + kEnvelopeSize, out,
           static_cast<int32_t>(file.size() - kEnvelopeSize));
}

}  // namespace

std::optional<Bytes> UnpackLibrary(std::span<const uint8_t> file, LibraryDiagnosis* why) {
  if (!CheckEnvelope(file, why)) return std::nullopt;
  Bytes container(file.size() - kEnvelopeSize);
  Decrypt(file, container.data());
  // Clears any diagnosis left in why by an earlier call, so success always reads kOk.
  if (why != nullptr) *why = {};
  return container;
}

std::optional<std::span<const uint8_t>> DecryptLibraryInPlace(std::span<uint8_t> file,
                                                              LibraryDiagnosis* why) {
  if (!CheckEnvelope(file, why)) return std::nullopt;
  // Source and destination are the same bytes, so on success the file's container is overwritten
  // with plaintext.
  Decrypt(file, file.data() + kEnvelopeSize);
  if (why != nullptr) *why = {};
  return file.subspan(kEnvelopeSize);
}

std::optional<std::span<const uint8_t>> DecryptedContainer(std::span<const uint8_t> file,
                                                           LibraryDiagnosis* why) {
  if (!CheckEnvelope(file, why)) return std::nullopt;
  if (why != nullptr) *why = {};
  return file.subspan(kEnvelopeSize);
}

}  // namespace vorbask
