// Builds library files from records in memory: the container (header,
// sections, offsets, counts and the three CRCs); PackLibrary
// (library/envelope.h) puts the encrypted file around it. Used by the tests
// to make fixtures and by the tool; not part of the module.
#ifndef VORBASK_LIBRARY_WRITER_H_
#define VORBASK_LIBRARY_WRITER_H_

#include <cstdint>
#include <vector>

#include "library/envelope.h"
#include "library/format.h"
#include "library/records.h"

namespace vorbask {

struct SignatureSource {
  uint32_t id = 0;
  uint32_t flags = 0;
  uint32_t reserved1 = 0;
  uint32_t reserved2 = 0;
  Bytes pattern;
  Bytes aux;

  bool operator==(const SignatureSource&) const = default;
};

struct RuleSource {
  uint32_t id = 0;
  uint32_t flags = 0;
  Bytes name;  // stored without terminator
  Bytes code;

  bool operator==(const RuleSource&) const = default;
};

struct ContainerSource {
  uint64_t buildTime = 0;  // FILETIME, UTC
  uint32_t reserved1 = 0;
  uint32_t reserved2 = 0;
  std::vector<SignatureSource> signatures;  // stored in this order
  std::vector<RuleSource> rules;            // stored in this order
};

// Records read back from their stored form, with copies of their strings.
SignatureSource SourceOf(const SignatureRecordView& stored);
RuleSource SourceOf(const RuleRecordView& stored);

// The stored records of a section, back to back in the given order.
Bytes EncodeSignatureSection(const std::vector<SignatureSource>& signatures);
Bytes EncodeRuleSection(const std::vector<RuleSource>& rules);

// The header of a container that holds source's records placed as given:
// magic, build time, reserved1/2, placement and counts; reserved3 and the
// CRCs zero.
LibraryHeader ContainerHeader(const ContainerSource& source, const SectionPlacement& placement);

// The size of the container that BuildContainer makes of source. The
// format's sizes and offsets are 32-bit: a source whose container would be
// larger than UINT32_MAX bytes cannot be stored.
uint64_t ContainerSize(const ContainerSource& source);

// The decrypted container: header at 0, the signature section right after it,
// then the rule section; totalSize covers all of it. source's container must
// fit the format (ContainerSize at most UINT32_MAX).
Bytes BuildContainer(const ContainerSource& source);

// Recomputes the three CRCs of a container from its current header fields
// and bytes (a section that lies outside the container keeps its stored CRC).
// For making deliberately altered libraries that still pass the CRC checks.
void RecomputeContainerCrcs(Bytes& container);

}  // namespace vorbask

#endif  // VORBASK_LIBRARY_WRITER_H_
