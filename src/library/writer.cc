// Builds containers; the inverse of the loader's parse.
#include "library/writer.h"

#include <cstdint>

#include "base/assertion.h"
#include "library/crc32.h"
#include "library/format.h"

namespace vorbask {
namespace {

// Narrows a size to the format's 32-bit fields; BuildContainer asserts that the whole container
// fits in 32 bits, so the sizes and offsets taken from it fit too.
uint32_t Size32(size_t size) { return static_cast<uint32_t>(size); }

// An owned copy, so the source no longer points into the stored record's bytes.
Bytes Copy(std::span<const uint8_t> bytes) { return Bytes(bytes.begin(), bytes.end()); }

// Records go out in the vector's order, each in the stored form that the loader parses.
void AppendSignatures(Bytes& out, const std::vector<SignatureSource>& signatures) {
  for (const SignatureSource& s : signatures) {
    AppendRecord(out,
                 SignatureRecordView{s.id, s.flags, s.reserved1, s.reserved2, s.pattern, s.aux});
  }
}

void AppendRules(Bytes& out, const std::vector<RuleSource>& rules) {
  for (const RuleSource& r : rules)
    AppendRecord(out, RuleRecordView{r.id, r.flags, r.name, r.code});
}

}  // namespace

SignatureSource SourceOf(const SignatureRecordView& stored) {
  return {stored.id,        stored.flags,         stored.reserved1,
          stored.reserved2, Copy(stored.pattern), Copy(stored.aux)};
}

RuleSource SourceOf(const RuleRecordView& stored) {
  return {stored.id, stored.flags, Copy(stored.name), Copy(stored.code)};
}

Bytes EncodeSignatureSection(const std::vector<SignatureSource>& signatures) {
  Bytes section;
  AppendSignatures(section, signatures);
  return section;
}

Bytes EncodeRuleSection(const std::vector<RuleSource>& rules) {
  Bytes section;
  AppendRules(section, rules);
  return section;
}

// The header is value-initialised, so reserved3 and the three CRCs stay zero here; BuildContainer
// fills in the CRCs afterwards.
LibraryHeader ContainerHeader(const ContainerSource& source, const SectionPlacement& placement) {
  LibraryHeader h{};
  h.magic = kLibraryMagic;
  h.reserved1 = source.reserved1;
  h.reserved2 = source.reserved2;
  h.setBuildTime(source.buildTime);
  h.totalSize = placement.totalSize;
  h.signatureOffset = placement.signatureOffset;
  h.signatureSize = placement.signatureSize;
  h.signatureCount = Size32(source.signatures.size());
  h.ruleOffset = placement.ruleOffset;
  h.ruleSize = placement.ruleSize;
  h.ruleCount = Size32(source.rules.size());
  return h;
}

// The sum is 64-bit so that a source too large for the format does not wrap; for example, one
// signature with a 5-byte pattern and no aux, and no rules, gives kHeaderSize +
// kSignatureRecordFixedSize + 5.
uint64_t ContainerSize(const ContainerSource& source) {
  uint64_t size = kHeaderSize;
  for (const SignatureSource& s : source.signatures) {
    size += kSignatureRecordFixedSize + uint64_t{s.pattern.size()} + s.aux.size();
  }
  for (const RuleSource& r : source.rules) {
    size += kRuleRecordFixedSize + uint64_t{r.name.size()} + r.code.size();
  }
  return size;
}

Bytes BuildContainer(const ContainerSource& source) {
  VORBASK_ASSERT(ContainerSize(source) <= UINT32_MAX);
  // The header's room is zeroed first because its offsets and sizes are known only after both
  // sections have been appended.
  Bytes container(kHeaderSize, 0);
  AppendSignatures(container, source.signatures);
  // The signature section ends here, so its size is ruleOffset - kHeaderSize.
  const size_t ruleOffset = container.size();
  AppendRules(container, source.rules);
  const SectionPlacement placement = {.totalSize = Size32(container.size()),
                                      .signatureOffset = kHeaderSize,
                                      .signatureSize = Size32(ruleOffset - kHeaderSize),
                                      .ruleOffset = Size32(ruleOffset),
                                      .ruleSize = Size32(container.size() - ruleOffset)};
  // The header must be in place before the CRCs are recomputed, because the recomputation reads
  // the section offsets and sizes from these bytes.
  EncodeLibraryHeader(ContainerHeader(source, placement), container.data());
  RecomputeContainerCrcs(container);
  return container;
}

void RecomputeContainerCrcs(Bytes& container) {
  if (container.size() < kHeaderSize) return;
  LibraryHeader h = DecodeLibraryHeader(container.data());
  const auto sectionCrc = [&](uint32_t offset, uint32_t size, uint32_t stored) {
    // Written as size > size - offset, so that offset + size cannot overflow.
    if (offset > container.size() || size > container.size() - offset) return stored;
    return Crc32(container.data() + offset, size);
  };
  h.signatureCrc = sectionCrc(h.signatureOffset, h.signatureSize, h.signatureCrc);
  h.ruleCrc = sectionCrc(h.ruleOffset, h.ruleSize, h.ruleCrc);
  // The header is encoded with the new section CRCs before the header CRC is taken over its bytes,
  // and then encoded again to store that header CRC.
  EncodeLibraryHeader(h, container.data());
  h.headerCrc = Crc32(container.data(), kHeaderCrcCoverage);
  EncodeLibraryHeader(h, container.data());
}

}  // namespace vorbask
