// SignatureLibraryParse: validates a decrypted container and copies its
// records into a catalogue.
//
// The records are walked twice: once to check that each lies within its
// section and to add up the room of their strings, then to copy them, every
// string into the one block of that room (library/record_strings.h). The
// records refer to their strings by offsets into that block.
//
// The eight checks of the container run first, in a fixed order, and the
// first failure ends the parse. Two more guard against outside input that the
// CRCs cannot catch (a writer may have computed them over nonsense): a count
// that its section cannot hold fails before anything is allocated, and a
// record that runs past the end of its section fails the parse, so nothing is
// ever read outside the section, let alone the container.
#include <algorithm>
#include <new>
#include <optional>

#include "base/assertion.h"
#include "library/crc32.h"
#include "library/records.h"
#include "library/signature_library.h"
#include "platform/huge_pages.h"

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

// Room a string takes in the library's strings: none when empty.
size_t Room(std::span<const uint8_t> bytes, uint32_t padding) {
  return bytes.empty() ? 0 : bytes.size() + padding;
}

// Checks that every record lies within its section, signatures first, and
// yields the room their strings take (the first failure ends the check).
std::optional<size_t> MeasureStrings(const uint8_t* container, const LibraryHeader& h,
                                     LibraryDiagnosis* why) {
  size_t room = 0;
  RecordReader signatures(container + h.signatureOffset, h.signatureSize);
  for (uint32_t i = 0; i < h.signatureCount; ++i) {
    SignatureRecordView stored;
    if (!signatures.Read(&stored)) {
      Fail(why, {.check = LibraryCheck::kSignatureRecord, .size = h.signatureSize, .index = i});
      return std::nullopt;
    }
    room += Room(stored.pattern, kCopyPadding) + Room(stored.aux, kCopyPadding);
  }
  RecordReader rules(container + h.ruleOffset, h.ruleSize);
  for (uint32_t i = 0; i < h.ruleCount; ++i) {
    RuleRecordView stored;
    if (!rules.Read(&stored)) {
      Fail(why, {.check = LibraryCheck::kRuleRecord, .size = h.ruleSize, .index = i});
      return std::nullopt;
    }
    room += Room(stored.name, kCopyPadding) + Room(stored.code, 0);
  }
  return room;
}

// Room for every record, filled whole by the copies that follow.
template <typename Record>
void ReserveTable(std::vector<Record>& table, uint32_t count) {
  table.reserve(count);
  platform::AdviseHugePages(table.data(), table.capacity() * sizeof(Record));
}

void ReserveTables(const LibraryHeader& h, SignatureLibrary& library) {
  ReserveTable(library.signatures, h.signatureCount);
  ReserveTable(library.rules, h.ruleCount);
}

// Copies the records, already checked by MeasureStrings, into the library.
void CopySignatures(const uint8_t* container, const LibraryHeader& h, SignatureLibrary& library) {
  RecordReader reader(container + h.signatureOffset, h.signatureSize);
  for (uint32_t i = 0; i < h.signatureCount; ++i) {
    SignatureRecordView stored;
    const bool read = reader.Read(&stored);
    VORBASK_ASSERT(read);
    library.AddSignature(stored);
  }
}

void CopyRules(const uint8_t* container, const LibraryHeader& h, SignatureLibrary& library) {
  RecordReader reader(container + h.ruleOffset, h.ruleSize);
  for (uint32_t i = 0; i < h.ruleCount; ++i) {
    RuleRecordView stored;
    const bool read = reader.Read(&stored);
    VORBASK_ASSERT(read);
    library.AddRule(stored);
  }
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
    const std::optional<size_t> room = MeasureStrings(container, header, why);
    if (!room) return nullptr;
    auto library = std::make_unique<SignatureLibrary>();
    library->header = header;
    ReserveTables(header, *library);
    library->strings.Reserve(*room);
    CopySignatures(container, header, *library);
    CopyRules(container, header, *library);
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
