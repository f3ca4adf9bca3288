// The text of `vorbask explain`: what the search found and how every rule's
// value comes about, as trees of expression nodes with their values.
#ifndef VORBASK_TOOLS_EXPLAIN_RENDER_H_
#define VORBASK_TOOLS_EXPLAIN_RENDER_H_

#include <cstdint>
#include <string>
#include <vector>

#include "library/signature_library.h"
#include "rules/evaluator.h"
#include "scanner/occurrences.h"
#include "scanner/record_names.h"

namespace vorbask::tool {

// Expression levels shown below a rule before its deeper nodes are elided.
inline constexpr uint32_t kShownDepth = 24;

// The records that share an id with others, and which of them a reference to
// the id reads (the module's own lookup decides); "" when all ids differ.
std::string RenderSharedIds(const SignatureLibrary& library, const CatalogueNames& names);

// The signatures section: one line per signature found; a signature whose
// id a reference resolves to another record says so.
std::string RenderOccurrences(const SignatureLibrary& library, const CatalogueNames& names,
                              const std::vector<SignatureOccurrences>& found);

// A rule's header line and its expression tree, each node with its value.
// The state must hold the pass that was just run (its memo); level is the
// rule's detection level (rules/detections.h), 0 when it is no detection.
std::string RenderRule(EvaluationState* state, const CatalogueNames& names, int32_t index,
                       int32_t level);

// A rule value as printed: up to 6 significant digits.
std::string FormatValue(double value);

}  // namespace vorbask::tool

#endif  // VORBASK_TOOLS_EXPLAIN_RENDER_H_
