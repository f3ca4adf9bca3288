// Builds library files from records in memory: the container (header,
// sections, offsets, counts and the three CRCs) and the encrypted file around
// it, and the unpacking that the loader uses. Used by the tests to make
// fixtures and by the tool; not part of the module's exported interface.
#ifndef VORBASK_LIBRARY_WRITER_H_
#define VORBASK_LIBRARY_WRITER_H_

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "library/diagnosis.h"

namespace vorbask {

using Bytes = std::vector<uint8_t>;

struct SignatureSource {
  uint32_t id = 0;
  uint32_t flags = 0;
  uint32_t reserved1 = 0;
  uint32_t reserved2 = 0;
  Bytes pattern;
  Bytes aux;
};

struct RuleSource {
  uint32_t id = 0;
  uint32_t flags = 0;
  Bytes name;  // stored without terminator
  Bytes code;
};

struct ContainerSource {
  uint64_t buildTime = 0;  // FILETIME, UTC
  uint32_t reserved1 = 0;
  uint32_t reserved2 = 0;
  std::vector<SignatureSource> signatures;  // stored in this order
  std::vector<RuleSource> rules;            // stored in this order
};

// The decrypted container: header at 0, the signature section right after it,
// then the rule section; totalSize covers all of it.
Bytes BuildContainer(const ContainerSource& source);

// A library file: envelope (signature, then bytes 16..255 zero) followed by
// the container encrypted under the file key.
Bytes PackLibrary(std::span<const uint8_t> container);

// The container inside a library file, after the size and envelope checks
// the loader makes; nullopt (with the reason in why, when given) otherwise.
std::optional<Bytes> UnpackLibrary(std::span<const uint8_t> file, LibraryDiagnosis* why = nullptr);

// Recomputes the three CRCs of a container from its current header fields
// and bytes (a section that lies outside the container keeps its stored CRC).
// For making deliberately altered libraries that still pass the CRC checks.
void RecomputeContainerCrcs(Bytes& container);

}  // namespace vorbask

#endif  // VORBASK_LIBRARY_WRITER_H_
