// What the scan engine learns about a library's rules when it is built, so
// that a pass costs what the buffer holds rather than what the library holds:
// the rules' signature and rule references resolved to catalogue indices,
// which rules a found signature can change, and which rules must be
// evaluated in every pass. rule_graph.cc explains when skipping a rule is
// exact.
#ifndef VORBASK_RULES_RULE_GRAPH_H_
#define VORBASK_RULES_RULE_GRAPH_H_

#include <cstdint>
#include <vector>

#include "library/signature_library.h"
#include "rules/evaluator.h"

namespace vorbask {

// Bits of RuleGraph::ruleFlags.
inline constexpr uint8_t kRuleFlagReportable = 0x1;
// The rule's value is a function of the signatures found alone, whatever the
// order in which a pass comes to it: with none of its signatures found it
// keeps the value it has with nothing found.
inline constexpr uint8_t kRuleFlagStatic = 0x2;

struct RuleGraph {
  // One byte per rule, catalogue order; read-only once built.
  std::vector<uint8_t> ruleFlags;
  // Rule i's reference nodes, resolved in the order in which the evaluator
  // meets them: referenceIndex[referenceFirst[i] .. referenceFirst[i + 1]).
  // Empty for a rule whose walk can depend on where it is entered; the
  // evaluator then looks its ids up.
  std::vector<uint32_t> referenceFirst;
  std::vector<int32_t> referenceIndex;
  // The static rules that refer to node n directly, where the nodes are the
  // signatures (0 .. S-1) and then the rules (S .. S+R-1):
  // parentRules[parentFirst[n] .. parentFirst[n + 1]).
  std::vector<uint32_t> parentFirst;
  std::vector<int32_t> parentRules;
  // The reportable rules that are not static, ascending: every pass
  // evaluates them, in catalogue order, as the plain pass does.
  std::vector<int32_t> alwaysEvaluated;
};

// Builds the graph of library. May throw std::bad_alloc.
void RuleGraphBuild(const SignatureLibrary& library, RuleGraph* graph);

// The evaluator's view of graph's resolved references.
ResolvedReferences RuleGraphReferences(const RuleGraph& graph) noexcept;

}  // namespace vorbask

#endif  // VORBASK_RULES_RULE_GRAPH_H_
