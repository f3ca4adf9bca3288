// SignatureLibraryParse: validates a decrypted container and copies its
// records into a catalogue.
//
// The eight checks of the container run first, in a fixed order, and the
// first failure ends the parse. Two more guard against outside input that the
// CRCs cannot catch (a writer may have computed them over nonsense): a count
// that its section cannot hold fails before anything is allocated, and a
// record that runs past the end of its section fails the parse, so nothing is
// ever read outside the section, let alone the container.
#include <algorithm>
#include <new>

#include "library/crc32.h"
#include "library/records.h"
#include "library/signature_library.h"

namespace vorbask {
namespace {

// A section [offset, offset + size) must lie within the first totalSize bytes.
bool SectionInBounds(uint32_t offset, uint32_t size, uint32_t totalSize) {
  return offset <= totalSize && size <= totalSize - offset;
}

bool CheckContainer(const uint8_t* container, uint32_t length, const LibraryHeader& h,
                    LibraryDiagnosis* why) {
  if (h.magic != kLibraryMagic) {
    return Fail(why, {.check = LibraryCheck::kMagic, .stored = h.magic, .computed = kLibraryMagic});
  }
  const uint32_t headerCrc = Crc32(container, kHeaderCrcCoverage);
  if (headerCrc != h.headerCrc) {
    return Fail(why,
                {.check = LibraryCheck::kHeaderCrc, .stored = h.headerCrc, .computed = headerCrc});
  }
  if (h.totalSize > length) {
    return Fail(why, {.check = LibraryCheck::kTotalSize, .size = h.totalSize, .limit = length});
  }
  if (!SectionInBounds(h.signatureOffset, h.signatureSize, h.totalSize)) {
    return Fail(why, {.check = LibraryCheck::kSignatureBounds,
                      .offset = h.signatureOffset,
                      .size = h.signatureSize,
                      .limit = h.totalSize});
  }
  const uint32_t signatureCrc = Crc32(container + h.signatureOffset, h.signatureSize);
  if (signatureCrc != h.signatureCrc) {
    return Fail(
        why,
        {.check = LibraryCheck::kSignatureCrc, .stored = h.signatureCrc, .computed = signatureCrc});
  }
  if (!SectionInBounds(h.ruleOffset, h.ruleSize, h.totalSize)) {
    return Fail(why, {.check = LibraryCheck::kRuleBounds,
                      .offset = h.ruleOffset,
                      .size = h.ruleSize,
                      .limit = h.totalSize});
  }
  const uint32_t ruleCrc = Crc32(container + h.ruleOffset, h.ruleSize);
  if (ruleCrc != h.ruleCrc) {
    return Fail(why, {.check = LibraryCheck::kRuleCrc, .stored = h.ruleCrc, .computed = ruleCrc});
  }
  if (uint64_t{h.signatureCount} * kSignatureRecordFixedSize > h.signatureSize) {
    return Fail(why, {.check = LibraryCheck::kSignatureCount,
                      .size = h.signatureSize,
                      .index = h.signatureCount});
  }
  if (uint64_t{h.ruleCount} * kRuleRecordFixedSize > h.ruleSize) {
    return Fail(why, {.check = LibraryCheck::kRuleCount, .size = h.ruleSize, .index = h.ruleCount});
  }
  return true;
}

// A copy of bytes followed by `padding` zero bytes; null when bytes is empty.
std::unique_ptr<uint8_t[]> CopyBytes(std::span<const uint8_t> bytes, uint32_t padding) {
  if (bytes.empty()) return nullptr;
  auto copy = std::make_unique<uint8_t[]>(bytes.size() + padding);  // zero-filled
  std::memcpy(copy.get(), bytes.data(), bytes.size());
  return copy;
}

uint32_t Length(std::span<const uint8_t> bytes) { return static_cast<uint32_t>(bytes.size()); }

bool ReadSignatures(const uint8_t* container, const LibraryHeader& h, SignatureLibrary& library,
                    LibraryDiagnosis* why) {
  library.signatures.resize(h.signatureCount);
  RecordReader reader(container + h.signatureOffset, h.signatureSize);
  for (uint32_t i = 0; i < h.signatureCount; ++i) {
    SignatureRecordView stored;
    if (!reader.Read(&stored)) {
      return Fail(why,
                  {.check = LibraryCheck::kSignatureRecord, .size = h.signatureSize, .index = i});
    }
    SignatureRecord& r = library.signatures[i];
    r.id = stored.id;
    r.flags = stored.flags;
    r.reserved1 = stored.reserved1;
    r.patternLength = Length(stored.pattern);
    r.auxLength = Length(stored.aux);
    r.reserved2 = stored.reserved2;
    r.pattern = CopyBytes(stored.pattern, kCopyPadding);
    r.aux = CopyBytes(stored.aux, kCopyPadding);
  }
  return true;
}

bool ReadRules(const uint8_t* container, const LibraryHeader& h, SignatureLibrary& library,
               LibraryDiagnosis* why) {
  library.rules.resize(h.ruleCount);
  RecordReader reader(container + h.ruleOffset, h.ruleSize);
  for (uint32_t i = 0; i < h.ruleCount; ++i) {
    RuleRecordView stored;
    if (!reader.Read(&stored)) {
      return Fail(why, {.check = LibraryCheck::kRuleRecord, .size = h.ruleSize, .index = i});
    }
    RuleRecord& r = library.rules[i];
    r.id = stored.id;
    r.flags = stored.flags;
    r.nameLength = Length(stored.name);
    r.name = CopyBytes(stored.name, kCopyPadding);
    r.codeLength = Length(stored.code);
    r.code = CopyBytes(stored.code, 0);
  }
  return true;
}

// Tables written by the library builder are already in strictly ascending
// id order; the sort is then skipped, which gives the same table (with no
// two ids equal there is only one sorted order).
template <typename Record>
void SortById(std::vector<Record>& table) {
  const auto notAscending = [](const Record& a, const Record& b) { return a.id >= b.id; };
  if (std::adjacent_find(table.begin(), table.end(), notAscending) == table.end()) return;
  std::sort(table.begin(), table.end(),
            [](const Record& a, const Record& b) { return a.id < b.id; });
}

}  // namespace

SignatureLibraryPtr SignatureLibraryParse(const uint8_t* container, uint32_t length,
                                          LibraryDiagnosis* why) {
  if (container == nullptr || length < kHeaderSize) {
    Fail(why, {.check = LibraryCheck::kContainerLength, .size = length, .limit = kHeaderSize});
    return nullptr;
  }
  const LibraryHeader header = DecodeLibraryHeader(container);
  if (!CheckContainer(container, length, header, why)) return nullptr;
  try {
    auto library = std::make_unique<SignatureLibrary>();
    library->header = header;
    if (!ReadSignatures(container, header, *library, why)) return nullptr;
    if (!ReadRules(container, header, *library, why)) return nullptr;
    SortById(library->signatures);
    SortById(library->rules);
    if (why != nullptr) *why = {};
    return library;
  } catch (const std::bad_alloc&) {
    Fail(why, {.check = LibraryCheck::kOutOfMemory});
    return nullptr;
  }
}

}  // namespace vorbask
