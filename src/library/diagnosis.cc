/*
 * Turns a LibraryDiagnosis into one English line. A switch on the failed check picks the wording
 * and reads only the fields that check fills, formatting them with small decimal and hexadecimal
 * helpers. The meaning of a field depends on the check. For kFileRead, size holds the bytes read
 * and limit the bytes expected. For kSignatureCount and kRuleCount, index holds the count.
 */
#include "library/diagnosis.h"

namespace vorbask {
namespace {

std::string Dec(uint64_t v) { return std::to_string(v); }

// Fills eight uppercase digits from the right after the "0x", so only the low 32 bits appear and
// short values are zero-padded: 0x1A gives "0x0000001A".
std::string Hex(uint64_t v) {
  char digits[] = "0x00000000";
  for (int i = 9; i >= 2; --i, v >>= 4) digits[i] = "0123456789ABCDEF"[v & 0xF];
  return digits;
}

// The end is computed as offset + size in 64 bits, so it cannot wrap. Offset 100 with size 50
// reads "[100, 150)".
std::string Section(const char* name, const LibraryDiagnosis& d) {
  return std::string("the ") + name + " section [" + Dec(d.offset) + ", " + Dec(d.offset + d.size) +
         ") ends beyond totalSize " + Dec(d.limit);
}

// Both values use the same fixed-width hex form, so stored and computed CRCs line up digit for
// digit.
std::string CrcMismatch(const char* what, const LibraryDiagnosis& d) {
  return std::string("the ") + what + " CRC is stored as " + Hex(d.stored) + " but computes to " +
         Hex(d.computed);
}

}  // namespace

std::string DescribeLibraryDiagnosis(const LibraryDiagnosis& d) {
  switch (d.check) {
    case LibraryCheck::kOk:
      return "the library is valid";
    case LibraryCheck::kNoPath:
      return "no path given";
    case LibraryCheck::kFileOpen:
      return "the file cannot be opened";
    case LibraryCheck::kFileSize:
      return "the file is " + Dec(d.size) + " bytes long; a library is longer than " +
             Dec(d.limit) + " bytes";
    case LibraryCheck::kFileRead:
      return "only " + Dec(d.size) + " of " + Dec(d.limit) + " bytes could be read";
    case LibraryCheck::kEnvelope:
      return "the envelope signature differs at byte " + Dec(d.offset);
    case LibraryCheck::kContainerLength:
      return "the container is " + Dec(d.size) + " bytes long, shorter than its " + Dec(d.limit) +
             "-byte header";
    case LibraryCheck::kMagic:
      return "the header magic is " + Hex(d.stored) + ", expected " + Hex(d.computed);
    case LibraryCheck::kHeaderCrc:
      return CrcMismatch("header", d);
    case LibraryCheck::kTotalSize:
      return "totalSize " + Dec(d.size) + " exceeds the container length " + Dec(d.limit);
    case LibraryCheck::kSignatureBounds:
      return Section("signature", d);
    case LibraryCheck::kSignatureCrc:
      return CrcMismatch("signature section", d);
    case LibraryCheck::kRuleBounds:
      return Section("rule", d);
    case LibraryCheck::kRuleCrc:
      return CrcMismatch("rule section", d);
    case LibraryCheck::kSignatureCount:
      return "signatureCount " + Dec(d.index) + " cannot fit in a signature section of " +
             Dec(d.size) + " bytes";
    case LibraryCheck::kSignatureRecord:
      return "record " + Dec(d.index) + " of the signature section runs past its section";
    case LibraryCheck::kRuleCount:
      return "ruleCount " + Dec(d.index) + " cannot fit in a rule section of " + Dec(d.size) +
             " bytes";
    case LibraryCheck::kRuleRecord:
      return "record " + Dec(d.index) + " of the rule section runs past its section";
    case LibraryCheck::kOutOfMemory:
      return "out of memory";
  }
  // Reached only for a value outside the enumerators, such as one cast from an integer. The switch
  // names every listed check.
  return "unknown failure";
}

}  // namespace vorbask
