// Why a library file was rejected. The loader fills this as it goes, so the
// reasons a tool prints come from the very checks the module runs.
#ifndef VORBASK_LIBRARY_DIAGNOSIS_H_
#define VORBASK_LIBRARY_DIAGNOSIS_H_

#include <cstdint>
#include <string>

namespace vorbask {

enum class LibraryCheck {
  kOk,
  kNoPath,
  kFileOpen,         // the file does not open
  kFileSize,         // size not above 256 bytes, or unmeasurable
  kFileRead,         // fewer bytes read than measured
  kEnvelope,         // first 16 bytes differ; position = first differing byte
  kContainerLength,  // check 1: container shorter than the header
  kMagic,            // check 2
  kHeaderCrc,        // check 3
  kTotalSize,        // check 4
  kSignatureBounds,  // check 5
  kSignatureCrc,     // check 6
  kRuleBounds,       // check 7
  kRuleCrc,          // check 8
  kSignatureCount,   // signatureCount records cannot fit in signatureSize
  kSignatureRecord,  // record `index` runs past the end of its section
  kRuleCount,        // ruleCount records cannot fit in ruleSize
  kRuleRecord,       // record `index` runs past the end of its section
  kOutOfMemory,
};

struct LibraryDiagnosis {
  LibraryCheck check = LibraryCheck::kOk;
  // Values relevant to the failed check (see DescribeLibraryDiagnosis):
  // stored/computed for CRCs and magic, offset/size/limit for bounds, index
  // for records, position for the envelope.
  uint64_t stored = 0;
  uint64_t computed = 0;
  uint64_t offset = 0;
  uint64_t size = 0;
  uint64_t limit = 0;
  uint64_t index = 0;
};

// Records why a step failed when the caller asked (why is not null). Yields
// false, so that a check reads `return Fail(why, {...});`.
inline bool Fail(LibraryDiagnosis* why, const LibraryDiagnosis& diagnosis) noexcept {
  if (why != nullptr) *why = diagnosis;
  return false;
}

// One line in English naming the check and its values.
std::string DescribeLibraryDiagnosis(const LibraryDiagnosis& diagnosis);

}  // namespace vorbask

#endif  // VORBASK_LIBRARY_DIAGNOSIS_H_
