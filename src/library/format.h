// The signature library file as stored: a 256-byte envelope, then the
// container encrypted with RC4. The container is a 128-byte header followed
// (anywhere within totalSize) by the signature section and the rule section,
// each protected by a CRC-32 in the header. Every integer is little-endian and
// unaligned; nothing is padded.
#ifndef VORBASK_LIBRARY_FORMAT_H_
#define VORBASK_LIBRARY_FORMAT_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace vorbask {

using Bytes = std::vector<uint8_t>;

// Envelope: the first 16 bytes identify the file; the rest of its 256 bytes
// (file bytes 16..255) are free for a writer and never read.
inline constexpr std::array<uint8_t, 16> kEnvelopeSignature = {
    0xCD, 0x20, 0x0D, 0x0A, 'Q', 'Z', 'D', 'A', 'T', 'A', '.', 'V', 'L', 'B', 0x1A, 0x1A};
inline constexpr uint32_t kEnvelopeSize = 256;
inline constexpr uint32_t kEnvelopeFreeSize = kEnvelopeSize - kEnvelopeSignature.size();

// Container header. reserved3 fills the bytes between the last counted field
// and the CRCs; the header CRC covers everything before itself.
inline constexpr uint32_t kLibraryMagic = 0x4D525851;  // "QXRM"
inline constexpr uint32_t kHeaderSize = 128;
inline constexpr uint32_t kHeaderReserved3Offset = 48;
inline constexpr uint32_t kHeaderCrcCoverage = 116;  // bytes 0..115
inline constexpr uint32_t kHeaderReserved3Size = kHeaderCrcCoverage - kHeaderReserved3Offset;

// Stored records; library/records.h reads and writes them.
// A signature record: id, flags, reserved1, patternLength, auxLength and
// reserved2, then the pattern bytes, then the aux bytes.
inline constexpr uint32_t kSignatureRecordFixedSize = 24;
// A rule record: id, flags and nameLength, the name bytes, codeLength, then
// the code bytes.
inline constexpr uint32_t kRuleRecordHeadSize = 12;       // before the name
inline constexpr uint32_t kRuleRecordCodeLengthSize = 4;  // between name and code
inline constexpr uint32_t kRuleRecordFixedSize = kRuleRecordHeadSize + kRuleRecordCodeLengthSize;

// Flags.
inline constexpr uint32_t SIG_FLAG_MATCH_CASE = 0x2;
inline constexpr uint32_t SIG_FLAG_UTF16 = 0x4;
inline constexpr uint32_t RULE_FLAG_REPORTABLE = 0x1;

inline uint32_t ReadLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

inline void WriteLe32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

// The 128-byte header, decoded field by field. Every field is a 32-bit value
// at a multiple of 4, so the struct has the stored size and order; it is
// still filled and written through ReadLe32/WriteLe32, never by memcpy, so the
// code does not depend on the host's byte order.
struct LibraryHeader {
  uint32_t magic;
  uint32_t reserved1;
  uint32_t reserved2;
  uint32_t buildTimeLow;   // FILETIME (UTC, 100 ns since 1601), low half
  uint32_t buildTimeHigh;  // high half
  uint32_t totalSize;
  uint32_t signatureOffset;
  uint32_t signatureSize;
  uint32_t signatureCount;
  uint32_t ruleOffset;
  uint32_t ruleSize;
  uint32_t ruleCount;
  uint8_t reserved3[kHeaderReserved3Size];
  uint32_t headerCrc;
  uint32_t signatureCrc;
  uint32_t ruleCrc;

  uint64_t buildTime() const { return static_cast<uint64_t>(buildTimeHigh) << 32 | buildTimeLow; }
  void setBuildTime(uint64_t fileTime) {
    buildTimeLow = static_cast<uint32_t>(fileTime);
    buildTimeHigh = static_cast<uint32_t>(fileTime >> 32);
  }
};
static_assert(sizeof(LibraryHeader) == kHeaderSize);

// Where the two sections lie in a container: the header fields that place
// them, as a writer chooses them.
struct SectionPlacement {
  uint32_t totalSize = 0;
  uint32_t signatureOffset = 0;
  uint32_t signatureSize = 0;
  uint32_t ruleOffset = 0;
  uint32_t ruleSize = 0;
};
static_assert(offsetof(LibraryHeader, reserved3) == kHeaderReserved3Offset);
static_assert(offsetof(LibraryHeader, headerCrc) == kHeaderCrcCoverage);

// Position of the first of the 16 bytes at file that differs from the
// envelope signature, or -1 when they match.
int32_t FindEnvelopeMismatch(const uint8_t* file) noexcept;

// Decodes the first kHeaderSize bytes at p.
LibraryHeader DecodeLibraryHeader(const uint8_t* p);
// Encodes header into kHeaderSize bytes at p (CRC fields as given).
void EncodeLibraryHeader(const LibraryHeader& header, uint8_t* p);

}  // namespace vorbask

#endif  // VORBASK_LIBRARY_FORMAT_H_
