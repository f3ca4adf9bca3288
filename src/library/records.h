// The stored signature and rule records (layout in library/format.h), read
// and written in this one place: the loader's parse, the tool's inspection
// and the writer all go through it.
//
// A record view borrows its strings from the bytes it was read from (or is
// about to be written from); nothing here allocates but the append.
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
  bool Read(SignatureRecordView* record) noexcept;
  bool Read(RuleRecordView* record) noexcept;

  // Where the next record starts, from the start of the section.
  uint32_t offset() const noexcept { return static_cast<uint32_t>(cursor_ - section_); }

 private:
  bool Has(uint64_t bytes) const noexcept { return bytes <= remaining_; }
  uint32_t U32() noexcept;
  std::span<const uint8_t> Take(uint32_t bytes) noexcept;

  const uint8_t* section_;
  const uint8_t* cursor_;
  uint32_t remaining_;
};

// Appends the stored form of a record. The string lengths must fit 32 bits.
void AppendRecord(Bytes& out, const SignatureRecordView& record);
void AppendRecord(Bytes& out, const RuleRecordView& record);

}  // namespace vorbask

#endif  // VORBASK_LIBRARY_RECORDS_H_
