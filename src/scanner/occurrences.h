// Where each signature of a library occurs in a block of bytes, and in
// which of its forms: taken from the hits of the engine's own pass; and how
// a signature is named in what the tool shows.
#ifndef VORBASK_SCANNER_OCCURRENCES_H_
#define VORBASK_SCANNER_OCCURRENCES_H_

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "library/signature_library.h"
#include "rules/scan_engine.h"

namespace vorbask::tool {

// The occurrences of one signature in the scanned bytes.
struct SignatureOccurrences {
  uint64_t count = 0;
  struct Occurrence {
    int64_t offset;
    bool utf16;  // found through the pattern's UTF-16 form
  };
  std::vector<Occurrence> first;  // the first few, by offset
};

// Occurrences listed per signature before "and N more".
inline constexpr size_t kListedOccurrences = 16;
// "sig 17 \"abc\"", with the pattern as quoted text (escapes for what is not
// printable), shortened when long; "sig 17 name \"abc\"" with the name the
// source gave it.
std::string DescribeSignature(const SignatureLibrary& library, const SignatureRecord& signature,
                              const std::string& name = "");

// Runs the engine's pass over data (not empty, of any size: fed in pieces),
// which then holds its result as after ScanEngineRunPass, and yields the occurrences its search
// found: one entry per signature of the engine's library, in catalogue order.
std::vector<SignatureOccurrences> RunPassRecordingOccurrences(ScanEngine* engine,
                                                              std::span<const uint8_t> data);

// The hit observer that the pass above uses: counts hit in user, the
// std::vector<SignatureOccurrences> of one entry per signature, and keeps
// the first few by offset. For callers that feed a stream themselves.
void RecordOccurrence(const SignatureHit& hit, void* user);

}  // namespace vorbask::tool

#endif  // VORBASK_SCANNER_OCCURRENCES_H_
