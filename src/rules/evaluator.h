// The rule expression evaluator: walks a rule's bytecode where it lies in the
// catalogue, with no parse step and no allocation, and memoises every rule's
// value for the current pass.
#ifndef VORBASK_RULES_EVALUATOR_H_
#define VORBASK_RULES_EVALUATOR_H_

#include <cstdint>

#include "library/signature_library.h"

namespace vorbask {

// What the evaluator reads and writes. Inside the module these are members of
// the ScanEngine; any of them may be null, and a reference node then yields 0.
struct EvaluationState {
  const SignatureLibrary* library = nullptr;
  const uint8_t* signatureHits = nullptr;  // one byte per signature, catalogue order
  uint8_t* ruleEvaluated = nullptr;        // one byte per rule: memo mark
  double* ruleValues = nullptr;            // one value per rule
};

// Value of the node at code, with length bytes available up to the end of the
// enclosing range. When the node can be read, *end (if given) receives the
// position just past it; otherwise *end is left as it was and the value is 0.
double EvaluateNode(EvaluationState* state, const uint8_t* code, uint32_t length,
                    const uint8_t** end) noexcept;

// Value of the rule at catalogue index `index` for the current pass, computed
// once and memoised in ruleEvaluated/ruleValues.
double EvaluateRule(EvaluationState* state, int32_t index) noexcept;

}  // namespace vorbask

#endif  // VORBASK_RULES_EVALUATOR_H_
