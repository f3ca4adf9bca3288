#include "library/records.h"

#include <cassert>

namespace vorbask {
namespace {

uint32_t Length32(std::span<const uint8_t> bytes) {
  assert(bytes.size() <= UINT32_MAX);
  return static_cast<uint32_t>(bytes.size());
}

void AppendLe32(Bytes& out, uint32_t v) {
  uint8_t b[4];
  WriteLe32(b, v);
  out.insert(out.end(), b, b + 4);
}

void Append(Bytes& out, std::span<const uint8_t> bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

}  // namespace

uint32_t RecordReader::U32() noexcept {
  const uint32_t v = ReadLe32(cursor_);
  cursor_ += 4;
  remaining_ -= 4;
  return v;
}

std::span<const uint8_t> RecordReader::Take(uint32_t bytes) noexcept {
  const std::span<const uint8_t> taken(cursor_, bytes);
  cursor_ += bytes;
  remaining_ -= bytes;
  return taken;
}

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

void AppendRecord(Bytes& out, const SignatureRecordView& record) {
  AppendLe32(out, record.id);
  AppendLe32(out, record.flags);
  AppendLe32(out, record.reserved1);
  AppendLe32(out, Length32(record.pattern));
  AppendLe32(out, Length32(record.aux));
  AppendLe32(out, record.reserved2);
  Append(out, record.pattern);
  Append(out, record.aux);
}

void AppendRecord(Bytes& out, const RuleRecordView& record) {
  AppendLe32(out, record.id);
  AppendLe32(out, record.flags);
  AppendLe32(out, Length32(record.name));
  Append(out, record.name);
  AppendLe32(out, Length32(record.code));
  Append(out, record.code);
}

}  // namespace vorbask
