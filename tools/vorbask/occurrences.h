// Where each signature of a library occurs in a block of bytes, and in
// which of its forms: the engine's own matcher run over the bytes.
#ifndef VORBASK_TOOLS_OCCURRENCES_H_
#define VORBASK_TOOLS_OCCURRENCES_H_

#include <cstdint>
#include <span>
#include <vector>

#include "rules/scan_engine.h"
#include "tools/vorbask/explain_render.h"

namespace vorbask::tool {

// One entry per signature of the engine's library, in catalogue order.
std::vector<SignatureOccurrences> FindOccurrences(ScanEngine* engine,
                                                  std::span<const uint8_t> data);

}  // namespace vorbask::tool

#endif  // VORBASK_TOOLS_OCCURRENCES_H_
