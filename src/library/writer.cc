// Builds containers and library files; the inverse of the loader.
#include "library/writer.h"

#include <algorithm>

#include "library/crc32.h"
#include "library/file_key.h"
#include "library/format.h"

namespace vorbask {
namespace {

void AppendLe32(Bytes& out, uint32_t v) {
  uint8_t b[4];
  WriteLe32(b, v);
  out.insert(out.end(), b, b + 4);
}

void Append(Bytes& out, const Bytes& bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

uint32_t Size32(size_t size) { return static_cast<uint32_t>(size); }

void AppendSignature(Bytes& out, const SignatureSource& s) {
  AppendLe32(out, s.id);
  AppendLe32(out, s.flags);
  AppendLe32(out, s.reserved1);
  AppendLe32(out, Size32(s.pattern.size()));
  AppendLe32(out, Size32(s.aux.size()));
  AppendLe32(out, s.reserved2);
  Append(out, s.pattern);
  Append(out, s.aux);
}

void AppendRule(Bytes& out, const RuleSource& r) {
  AppendLe32(out, r.id);
  AppendLe32(out, r.flags);
  AppendLe32(out, Size32(r.name.size()));
  Append(out, r.name);
  AppendLe32(out, Size32(r.code.size()));
  Append(out, r.code);
}

}  // namespace

Bytes BuildContainer(const ContainerSource& source) {
  Bytes container(kHeaderSize, 0);
  const size_t signatureOffset = container.size();
  for (const SignatureSource& s : source.signatures) AppendSignature(container, s);
  const size_t ruleOffset = container.size();
  for (const RuleSource& r : source.rules) AppendRule(container, r);

  LibraryHeader h{};
  h.magic = kLibraryMagic;
  h.reserved1 = source.reserved1;
  h.reserved2 = source.reserved2;
  h.buildTimeLow = static_cast<uint32_t>(source.buildTime);
  h.buildTimeHigh = static_cast<uint32_t>(source.buildTime >> 32);
  h.totalSize = Size32(container.size());
  h.signatureOffset = Size32(signatureOffset);
  h.signatureSize = Size32(ruleOffset - signatureOffset);
  h.signatureCount = Size32(source.signatures.size());
  h.ruleOffset = Size32(ruleOffset);
  h.ruleSize = Size32(container.size() - ruleOffset);
  h.ruleCount = Size32(source.rules.size());
  EncodeLibraryHeader(h, container.data());
  RecomputeContainerCrcs(container);
  return container;
}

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
    if (why != nullptr)
      *why = {.check = LibraryCheck::kFileSize, .size = file.size(), .limit = kEnvelopeSize};
    return std::nullopt;
  }
  const int32_t mismatch = FindEnvelopeMismatch(file.data());
  if (mismatch >= 0) {
    if (why != nullptr) {
      *why = {.check = LibraryCheck::kEnvelope, .offset = static_cast<uint64_t>(mismatch)};
    }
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

void RecomputeContainerCrcs(Bytes& container) {
  if (container.size() < kHeaderSize) return;
  LibraryHeader h = DecodeLibraryHeader(container.data());
  const auto sectionCrc = [&](uint32_t offset, uint32_t size, uint32_t stored) {
    if (offset > container.size() || size > container.size() - offset) return stored;
    return Crc32(container.data() + offset, size);
  };
  h.signatureCrc = sectionCrc(h.signatureOffset, h.signatureSize, h.signatureCrc);
  h.ruleCrc = sectionCrc(h.ruleOffset, h.ruleSize, h.ruleCrc);
  EncodeLibraryHeader(h, container.data());
  h.headerCrc = Crc32(container.data(), kHeaderCrcCoverage);
  EncodeLibraryHeader(h, container.data());
}

}  // namespace vorbask
