/*
 * Writes records in the layout RecordReader reads back: every number a little-endian 32-bit word,
 * the strings raw after their lengths. A signature gives six words, then pattern and aux; a rule
 * gives id, flags and the name's length, then the name, then the code's length and the code.
 */
#include "library/records.h"

#include "base/assertion.h"

namespace vorbask {
namespace {

uint32_t Length32(std::span<const uint8_t> bytes) {
  VORBASK_ASSERT(bytes.size() <= UINT32_MAX);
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
