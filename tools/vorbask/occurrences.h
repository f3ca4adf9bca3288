// Where each signature of a library occurs in a block of bytes, and in
// which of its forms: taken from the hits of the engine's own pass.
#ifndef VORBASK_TOOLS_OCCURRENCES_H_
#define VORBASK_TOOLS_OCCURRENCES_H_

#include <cstdint>
#include <span>
#include <vector>

#include "rules/scan_engine.h"
#include "tools/vorbask/explain_render.h"

namespace vorbask::tool {

// Runs the engine's pass over data (not empty), which then holds its result
// as after ScanEngineRunPass, and yields the occurrences its search found:
// one entry per signature of the engine's library, in catalogue order.
std::vector<SignatureOccurrences> RunPassRecordingOccurrences(ScanEngine* engine,
                                                              std::span<const uint8_t> data);

}  // namespace vorbask::tool

#endif  // VORBASK_TOOLS_OCCURRENCES_H_
