// The stored signature and rule records (layout in library/format.h), read
// and written in this one place: the loader's parse, the tool's inspection
// and the writer all go through it.
//
// A record view borrows its strings from the bytes it was read from (or is
// about to be written from); nothing here allocates but the append. The
// reader is inline: the loader reads every record through it.
#ifndef VORBASK_LIBRARY_RECORDS_H_
#define VORBASK_LIBRARY_RECORDS_H_

#include <cstdint>
#include <span>

#include "library/format.h"

namespace vorbask {

struct SignatureRecordView {
  uint32_t id = 0;
  uint32_t flags = 0;
  uint32_t reserved1 = 0;
  uint32_t reserved2 = 0;
  std::span<const uint8_t> pattern;
  std::span<const uint8_t> aux;
};

struct RuleRecordView {
  uint32_t id = 0;
  uint32_t flags = 0;
  std::span<const uint8_t> name;
  std::span<const uint8_t> code;
};

// Reads the records of one section front to back. Every read is checked
// against the bytes of the section that remain, so a record whose lengths
// run past the section's end fails instead of reading beyond it.
class RecordReader {
 public:
  RecordReader(const uint8_t* section, uint32_t size) noexcept
      : section_(section), cursor_(section), remaining_(size) {}

  // The next record; false when it runs past the end of the section (the
  // reader is then spent).
  inline bool Read(SignatureRecordView* record) noexcept;
  inline bool Read(RuleRecordView* record) noexcept;

  // Where the next record starts, from the start of the section.
  uint32_t offset() const noexcept { return static_cast<uint32_t>(cursor_ - section_); }

 private:
  bool Has(uint64_t bytes) const noexcept { return bytes <= remaining_; }
  uint32_t U32() noexcept {
    const uint32_t v = ReadLe32(cursor_);
    cursor_ += 4;
    remaining_ -= 4;
    return v;
  }
  std::span<const uint8_t> Take(uint32_t bytes) noexcept {
    const std::span<const uint8_t> taken(cursor_, bytes);
    cursor_ += bytes;
    remaining_ -= bytes;
    return taken;
  }

  const uint8_t* section_;
  const uint8_t* cursor_;
  uint32_t remaining_;
};

bool RecordReader::Read(SignatureRecordView* record) noexcept {
  if (!Has(kSignatureRecordFixedSize)) return false;
  record->id = U32();
  record->flags = U32();
  record->reserved1 = U32();
  const uint32_t patternLength = U32();
  const uint32_t auxLength = U32();
  record->reserved2 = U32();
  if (!Has(uint64_t{patternLength} + auxLength)) return false;
  record->pattern = Take(patternLength);
  record->aux = Take(auxLength);
  return true;
}

bool RecordReader::Read(RuleRecordView* record) noexcept {
  if (!Has(kRuleRecordHeadSize)) return false;
  record->id = U32();
  record->flags = U32();
  const uint32_t nameLength = U32();
  if (!Has(uint64_t{nameLength} + kRuleRecordCodeLengthSize)) return false;
  record->name = Take(nameLength);
  const uint32_t codeLength = U32();
  if (!Has(codeLength)) return false;
  record->code = Take(codeLength);
  return true;
}

// Appends the stored form of a record. The string lengths must fit 32 bits.
void AppendRecord(Bytes& out, const SignatureRecordView& record);
void AppendRecord(Bytes& out, const RuleRecordView& record);

}  // namespace vorbask

#endif  // VORBASK_LIBRARY_RECORDS_H_
