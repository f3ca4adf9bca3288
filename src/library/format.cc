/*
 * Converts between the 128 stored header bytes and LibraryHeader through a single table of offsets
 * and member pointers. Decoding and encoding walk the same list, so they cannot disagree on a
 * position, and reserved3 is copied as raw bytes. The file also compares a file's first 16 bytes
 * with the envelope signature.
 */
#include "library/format.h"

namespace vorbask {
namespace {

// The 32-bit fields of the header in stored order, paired with their offsets.
// reserved3 (kHeaderReserved3Size bytes at kHeaderReserved3Offset) is copied
// as bytes.
struct HeaderField {
  uint32_t offset;
  uint32_t LibraryHeader::*field;
};

// The offsets jump from 44 to 116 because bytes 48..115 are reserved3.
constexpr HeaderField kHeaderFields[] = {
    {0, &LibraryHeader::magic},
    {4, &LibraryHeader::reserved1},
    {8, &LibraryHeader::reserved2},
    {12, &LibraryHeader::buildTimeLow},
    {16, &LibraryHeader::buildTimeHigh},
    {20, &LibraryHeader::totalSize},
    {24, &LibraryHeader::signatureOffset},
    {28, &LibraryHeader::signatureSize},
    {32, &LibraryHeader::signatureCount},
    {36, &LibraryHeader::ruleOffset},
    {40, &LibraryHeader::ruleSize},
    {44, &LibraryHeader::ruleCount},
    {116, &LibraryHeader::headerCrc},
    {120, &LibraryHeader::signatureCrc},
    {124, &LibraryHeader::ruleCrc},
};

}  // namespace

LibraryHeader DecodeLibraryHeader(const uint8_t* p) {
  LibraryHeader header{};
  // Each field is read through ReadLe32, so the result does not depend on the host's byte order. p
  // must hold at least kHeaderSize bytes.
  for (const HeaderField& f : kHeaderFields) header.*f.field = ReadLe32(p + f.offset);
  std::memcpy(header.reserved3, p + kHeaderReserved3Offset, sizeof header.reserved3);
  return header;
}

// file must hold at least 16 bytes. If only byte 3 differs, the result is 3.
int32_t FindEnvelopeMismatch(const uint8_t* file) noexcept {
  for (uint32_t i = 0; i < kEnvelopeSignature.size(); ++i) {
    if (file[i] != kEnvelopeSignature[i]) return static_cast<int32_t>(i);
  }
  return -1;
}

void EncodeLibraryHeader(const LibraryHeader& header, uint8_t* p) {
  for (const HeaderField& f : kHeaderFields) WriteLe32(p + f.offset, header.*f.field);
  std::memcpy(p + kHeaderReserved3Offset, header.reserved3, sizeof header.reserved3);
}

}  // namespace vorbask
