// Feeds arbitrary bytes to the container parser as a decrypted container,
// once as they are and once with their magic and CRCs made right. Whatever
// the bytes, the parse must end without reading outside them; an accepted
// catalogue must be sorted and its lookups must find every record.
#include <cstdint>
#include <cstdlib>

#include "library/signature_library.h"
#include "library/writer.h"
#include "library_input.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

void CheckCatalogue(const vorbask::SignatureLibrary& library) {
  for (size_t i = 0; i < library.signatures.size(); ++i) {
    if (i > 0) Require(library.signatures[i - 1].id <= library.signatures[i].id);
    const int32_t found =
        vorbask::SignatureLibraryFindSignature(&library, library.signatures[i].id);
    Require(found >= 0 &&
            library.signatures[static_cast<size_t>(found)].id == library.signatures[i].id);
  }
  for (size_t i = 0; i < library.rules.size(); ++i) {
    if (i > 0) Require(library.rules[i - 1].id <= library.rules[i].id);
    Require(vorbask::SignatureLibraryFindRule(&library, library.rules[i].id) >= 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  // Copy into an allocation of exactly the input's size, so that the address
  // sanitizer sees any read past its end.
  vorbask::Bytes container(data, data + size);
  const auto library =
      vorbask::SignatureLibraryParse(container.data(), static_cast<uint32_t>(container.size()));
  if (library != nullptr) CheckCatalogue(*library);
  // Nearly every mutation spoils a CRC: give the record readers a chance too
  // by making the magic and the CRCs right.
  vorbask::fuzz::RepairContainer(container);
  const auto repaired =
      vorbask::SignatureLibraryParse(container.data(), static_cast<uint32_t>(container.size()));
  if (repaired != nullptr) CheckCatalogue(*repaired);
  return 0;
}
