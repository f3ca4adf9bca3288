// What the scan engine learns about a library's rules when it is built, so
// that a pass costs what the buffer holds rather than what the library holds:
// the rules' signature and rule references resolved to catalogue indices,
// which rules a found signature can change, and which rules must be
// evaluated in every pass. rule_graph.cc explains when skipping a rule is
// exact.
#ifndef VORBASK_RULES_RULE_GRAPH_H_
#define VORBASK_RULES_RULE_GRAPH_H_

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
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

// For each node (the signatures 0 .. S-1, then the rules S .. S+R-1), the
// static rules that refer to it directly. Most nodes of a library have no
// parent (the rules that nothing refers to), so only the nodes with parents
// take an offset: bit n % 64 of hasParents[n / 64] marks node n, and its
// parents are rules[first[j] .. first[j + 1]), where j, the node's rank,
// counts the marked nodes before it (rankBefore[n / 64] and the marked bits
// below it in its word).
struct ParentLinks {
  std::vector<uint64_t> hasParents;  // one bit per node
  std::vector<uint32_t> rankBefore;  // one per word of hasParents
  std::vector<uint32_t> first;       // one per marked node, and one more
  std::vector<int32_t> rules;
};

// How many nodes before node have parents.
inline size_t ParentRank(const ParentLinks& links, size_t node) noexcept {
  const uint64_t below = (uint64_t{1} << (node % 64)) - 1;
  return links.rankBefore[node / 64] +
         static_cast<size_t>(std::popcount(links.hasParents[node / 64] & below));
}

inline std::span<const int32_t> ParentsOf(const ParentLinks& links, size_t node) noexcept {
  if ((links.hasParents[node / 64] >> (node % 64) & 1) == 0) return {};
  const size_t rank = ParentRank(links, node);
  const uint32_t begin = links.first[rank];
  return {links.rules.data() + begin, links.first[rank + 1] - begin};
}

struct RuleGraph {
  // One byte per rule, catalogue order; read-only once built.
  std::vector<uint8_t> ruleFlags;
  // Rule i's reference nodes, resolved in the order in which the evaluator
  // meets them: referenceIndex[referenceFirst[i] .. referenceFirst[i + 1]).
  // Empty for a rule whose walk can depend on where it is entered; the
  // evaluator then looks its ids up.
  std::vector<uint32_t> referenceFirst;
  std::vector<int32_t> referenceIndex;
  // The static rules that refer to each signature and rule directly.
  ParentLinks parents;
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
