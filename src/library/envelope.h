// The library file around the container: the 256-byte envelope, then the
// container encrypted with RC4 under the file key. Packing is the writer's;
// unpacking is the first step of every load.
#ifndef VORBASK_LIBRARY_ENVELOPE_H_
#define VORBASK_LIBRARY_ENVELOPE_H_

#include <optional>
#include <span>

#include "library/diagnosis.h"
#include "library/format.h"

namespace vorbask {

// A library file: envelope (signature, then bytes 16..255 zero) followed by
// the container encrypted under the file key.
Bytes PackLibrary(std::span<const uint8_t> container);

// The container inside a library file, after the size and envelope checks
// the loader makes; nullopt (with the reason in why, when given) otherwise.
std::optional<Bytes> UnpackLibrary(std::span<const uint8_t> file, LibraryDiagnosis* why = nullptr);

// The same, decrypted where it lies: after the checks, the bytes of file
// past the envelope are the container, which is returned. The file's bytes
// are left as they were when a check fails.
std::optional<std::span<const uint8_t>> DecryptLibraryInPlace(std::span<uint8_t> file,
                                                              LibraryDiagnosis* why = nullptr);

// The container of a file whose bytes past the envelope were decrypted
// already, after the same checks.
std::optional<std::span<const uint8_t>> DecryptedContainer(std::span<const uint8_t> file,
                                                           LibraryDiagnosis* why = nullptr);

}  // namespace vorbask

#endif  // VORBASK_LIBRARY_ENVELOPE_H_
