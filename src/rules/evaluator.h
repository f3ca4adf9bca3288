// The rule expression evaluator: walks a rule's bytecode where it lies in the
// catalogue, with no parse step and no allocation, and memoises every rule's
// value for the current pass.
#ifndef VORBASK_RULES_EVALUATOR_H_
#define VORBASK_RULES_EVALUATOR_H_

#include <cstdint>

#include "library/signature_library.h"
#include "rules/index_list.h"

namespace vorbask {

// The catalogue indices of each rule's reference nodes (OP_SIG: signature
// index; OP_RULE: rule index; -1 for an id the catalogue lacks), found once
// when the engine is built, in the order in which the walk of the rule's
// code meets them: rule i's are index[first[i] .. first[i + 1]). A rule
// whose walk meets more reference nodes than it has entries (none, for a
// rule whose walk can vary) looks the rest up in the catalogue.
struct ResolvedReferences {
  const uint32_t* first = nullptr;  // one entry per rule, and one more
  const int32_t* index = nullptr;
};

// The rules whose memo mark was set since the marks were last cleared, so
// that clearing touches only those; when it overflowed, every mark must be
// cleared.
using EvaluationLog = IndexList;

// What the evaluator reads and writes. Inside the module these are members of
// the ScanEngine; any of them may be null, and a reference node then yields 0
// (without resolved references, ids are looked up in the catalogue; without
// a log, marks are not recorded).
struct EvaluationState {
  const SignatureLibrary* library = nullptr;
  const uint8_t* signatureHits = nullptr;  // one byte per signature, catalogue order
  uint8_t* ruleEvaluated = nullptr;        // one byte per rule: memo mark
  double* ruleValues = nullptr;            // one value per rule
  const ResolvedReferences* resolved = nullptr;
  EvaluationLog* log = nullptr;
};

// Marks in ruleEvaluated. Only kRuleEvaluated means that ruleValues holds the
// rule's value; kRuleInProgress is set while the rule's own code runs, so that
// a rule that refers to itself (directly or through other rules) ends: such a
// reference yields 0 and stores nothing. Every evaluation that starts also
// finishes, so no rule is left in progress once a pass is over.
inline constexpr uint8_t kRuleNotEvaluated = 0;
inline constexpr uint8_t kRuleEvaluated = 1;
inline constexpr uint8_t kRuleInProgress = 2;

// Nesting limit. The evaluator recurses once per nested node and once more per
// rule reference; library files are outside input, so the depth is bounded to
// keep the stack use well inside the smallest stack a host thread may have. A
// top-level node is at depth 1, its children at depth 2, and the top-level
// node of a referenced rule one deeper than the reference. A node deeper than
// the limit yields 0 and is unreadable (no end is reported), which stops the
// child loop of its parent; a rule whose top-level node would lie deeper is
// not entered, yields 0 to that reference and is left unmemoised, so that a
// shallower reference later in the pass still evaluates it.
inline constexpr uint32_t kMaxEvaluationDepth = 512;

// Value of the node at code, with length bytes available up to the end of the
// enclosing range. When the node can be read, *end (if given) receives the
// position just past it; otherwise *end is left as it was and the value is 0.
double EvaluateNode(EvaluationState* state, const uint8_t* code, uint32_t length,
                    const uint8_t** end) noexcept;

// Value of the rule at catalogue index `index` for the current pass, computed
// once and memoised in ruleEvaluated/ruleValues. 0 when the state lacks the
// library or the rule arrays, or when index is outside the rule table.
double EvaluateRule(EvaluationState* state, int32_t index) noexcept;

}  // namespace vorbask

#endif  // VORBASK_RULES_EVALUATOR_H_
