// The rule graph: what a pass may skip, and why that is exact.
//
// The plain pass evaluates every reportable rule in catalogue order through
// the memo, so every rule costs one evaluation per buffer, whatever the
// buffer holds. Most rules of a large library depend on signatures that a
// given buffer does not hold; their value is then the one they have with
// nothing found, which can be computed once, when the engine is built.
//
// That holds only for a rule whose value is a function of the found
// signatures alone. The evaluator's results also depend on the order of
// evaluation in two cases: a rule that refers back to itself (a reference to
// a rule under evaluation reads 0, so the value depends on where the cycle
// was entered), and nesting cut by kMaxEvaluationDepth (how deep a rule's
// nodes lie depends on the chain of references through which it was first
// entered, and whatever that first evaluation yields is memoised). A rule is
// *static* here when neither can touch it:
//   - it lies on no cycle of references and below none;
//   - entered at the deepest depth at which any evaluation can enter it, its
//     walk is not cut;
//   - every rule it refers to is static.
// A static rule then yields the same value in every evaluation of a pass
// (the rules it reaches are static too), so the memo only ever holds that
// value for it, and evaluating it earlier, later or not at all changes
// nothing else. The pass (scan_pass.cc) evaluates the rules that are not
// static in every pass, in catalogue order, and, of the static ones, only
// those that depend on a found signature; the others keep their value with
// nothing found. The rules that are not static see exactly what the plain
// pass shows them: the static rules they meet have the same values whether
// memoised or evaluated afresh.
//
// Depths. A rule's top-level node lies at depth 1 when the pass evaluates
// it, and at d + 1 when it is entered through a reference node at depth d.
// The deepest entry of each rule is the longest chain of references leading
// to it, found in topological order of the rules that the reportable rules
// reach (Kahn's algorithm; what it leaves behind lies on a cycle or below
// one). A rule entered at depth e is not cut when e - 1 plus the depth of its
// deepest node stays within the limit. A walk that is cut reads on from the
// cut node at shallower depths (code_walk.h): it meets references that lie
// within its code's structure, never deeper than the structure puts them, so
// the entries found from the structure still bound it; only for a rule whose
// walk is cut even from depth 1, whose structure is not known in full, every
// reference in its code is taken to be met, and at any depth.
//
// Resolved references. Any walk of a rule's code meets a prefix of its
// reference nodes in the order in which they lie in the code (code_walk.h),
// cut or not, so their catalogue indices are kept in that order, found with
// the catalogue's own lookups (so that duplicate ids resolve as they always
// did), and the evaluator takes them one after the other instead of
// searching the catalogue.
#include "rules/rule_graph.h"

#include <algorithm>
#include <bit>

#include "base/assertion.h"
#include "rules/code_walk.h"

namespace vorbask {
namespace {

// Depths along chains of references. kUnbounded is a depth that no
// evaluation reaches; sums saturate there (two of them still fit).
using Depth = uint32_t;
constexpr Depth kUnbounded = Depth{1} << 30;
static_assert(kMaxEvaluationDepth < kUnbounded);

Depth Add(Depth a, Depth b) { return std::min(kUnbounded, a + b); }

struct Reference {
  int32_t index;   // catalogue index; -1 when the catalogue lacks the id
  uint32_t depth;  // in the walk from depth 1; 0 when that walk does not meet it
  bool toRule;
};

class GraphBuilder {
 public:
  GraphBuilder(const SignatureLibrary& library, RuleGraph* graph)
      : library_(library), graph_(*graph), ruleCount_(library.rules.size()) {}

  void Build() {
    WalkRules();
    FindLiveRules();
    OrderTopologically();
    FindEntryDepths();
    graph_.ruleFlags.resize(ruleCount_);
    for (size_t r = 0; r < ruleCount_; ++r) {
      if (IsReportable(r)) graph_.ruleFlags[r] |= kRuleFlagReportable;
    }
    FindStaticRules();
    KeepResolvedReferences();
    LinkParents();
    for (size_t r = 0; r < ruleCount_; ++r) {
      if (IsReportable(r) && !IsStatic(r)) graph_.alwaysEvaluated.push_back(Index(r));
    }
    graph_.alwaysEvaluated.shrink_to_fit();
  }

 private:
  static int32_t Index(size_t r) { return static_cast<int32_t>(r); }
  bool IsReportable(size_t r) const {
    return (library_.rules[r].flags & RULE_FLAG_REPORTABLE) != 0;
  }
  bool IsStatic(size_t r) const { return (graph_.ruleFlags[r] & kRuleFlagStatic) != 0; }
  bool CutFromTheTop(size_t r) const { return deepest_[r] == kUnbounded; }

  // visit(child, depth) for every rule that a walk of rule r can enter
  // through a reference node at `depth` (at most): what the walk from depth
  // 1 meets, or every rule reference of a rule cut even from depth 1.
  template <typename Visit>
  void ForEachChild(size_t r, Visit visit) const {
    const bool everyReference = CutFromTheTop(r);
    const uint32_t end = everyReference ? first_[r + 1] : first_[r] + walked_[r];
    for (uint32_t k = first_[r]; k < end; ++k) {
      const Reference& reference = references_[k];
      if (!reference.toRule || reference.index < 0) continue;
      visit(static_cast<size_t>(reference.index), everyReference ? kUnbounded : reference.depth);
    }
  }

  void WalkRules() {
    first_.resize(ruleCount_ + 1);
    walked_.resize(ruleCount_);
    deepest_.resize(ruleCount_);
    CodeShape shape;
    for (size_t r = 0; r < ruleCount_; ++r) {
      const RuleRecord& rule = library_.rules[r];
      WalkCode(library_.Code(rule), rule.codeLength, &shape);
      // A rule without a readable node still counts one level: entering it
      // or not is decided at its top-level node.
      deepest_[r] = shape.cut ? kUnbounded : std::max<Depth>(shape.deepest, 1);
      walked_[r] = shape.walked;
      for (const CodeReference& reference : shape.references) {
        const int32_t index = reference.toRule
                                  ? SignatureLibraryFindRule(&library_, reference.id)
                                  : SignatureLibraryFindSignature(&library_, reference.id);
        references_.push_back({index, reference.depth, reference.toRule});
      }
      first_[r + 1] = static_cast<uint32_t>(references_.size());
    }
  }

  // The rules that an evaluation can reach: the reportable ones and what
  // they refer to.
  void FindLiveRules() {
    live_.resize(ruleCount_);
    std::vector<size_t> pending;
    for (size_t r = 0; r < ruleCount_; ++r) {
      if (IsReportable(r)) {
        live_[r] = 1;
        pending.push_back(r);
      }
    }
    while (!pending.empty()) {
      const size_t r = pending.back();
      pending.pop_back();
      ForEachChild(r, [&](size_t child, Depth) {
        if (live_[child] == 0) {
          live_[child] = 1;
          pending.push_back(child);
        }
      });
    }
  }

  // Kahn's algorithm over the live rules; what it cannot order lies on a
  // cycle or below one.
  void OrderTopologically() {
    std::vector<uint32_t> parents(ruleCount_, 0);
    for (size_t r = 0; r < ruleCount_; ++r) {
      if (live_[r] != 0) ForEachChild(r, [&](size_t child, Depth) { ++parents[child]; });
    }
    for (size_t r = 0; r < ruleCount_; ++r) {
      if (live_[r] != 0 && parents[r] == 0) order_.push_back(static_cast<uint32_t>(r));
    }
    for (size_t next = 0; next < order_.size(); ++next) {
      ForEachChild(order_[next], [&](size_t child, Depth) {
        if (--parents[child] == 0) order_.push_back(static_cast<uint32_t>(child));
      });
    }
  }

  // The deepest entry of every rule in the order: parents come first.
  void FindEntryDepths() {
    entry_.resize(ruleCount_);
    for (const size_t r : order_) {
      if (IsReportable(r)) entry_[r] = std::max<Depth>(entry_[r], 1);
      ForEachChild(r, [&](size_t child, Depth depth) {
        entry_[child] = std::max(entry_[child], Add(entry_[r], depth));
      });
    }
  }

  // Children before parents: the reverse of the order.
  void FindStaticRules() {
    for (auto it = order_.rbegin(); it != order_.rend(); ++it) {
      const size_t r = *it;
      bool isStatic = Add(entry_[r], deepest_[r]) - 1 <= kMaxEvaluationDepth;
      ForEachChild(r, [&](size_t child, Depth) { isStatic = isStatic && IsStatic(child); });
      if (isStatic) graph_.ruleFlags[r] |= kRuleFlagStatic;
    }
  }

  // Every reference of the live rules; the others are never entered.
  void KeepResolvedReferences() {
    graph_.referenceFirst.resize(ruleCount_ + 1);
    size_t kept = 0;
    for (size_t r = 0; r < ruleCount_; ++r) {
      if (live_[r] != 0) kept += first_[r + 1] - first_[r];
    }
    graph_.referenceIndex.reserve(kept);
    for (size_t r = 0; r < ruleCount_; ++r) {
      if (live_[r] != 0) {
        for (uint32_t k = first_[r]; k < first_[r + 1]; ++k) {
          graph_.referenceIndex.push_back(references_[k].index);
        }
      }
      graph_.referenceFirst[r + 1] = static_cast<uint32_t>(graph_.referenceIndex.size());
    }
  }

  // For each signature and rule, the static rules that refer to it. A static
  // rule's walk is never cut: it meets what the walk from depth 1 meets.
  void LinkParents() {
    ParentLinks& links = graph_.parents;
    const size_t words = (library_.signatures.size() + ruleCount_ + 63) / 64;
    links.hasParents.resize(words);
    ForEachStaticReference(
        [&](size_t, size_t node) { links.hasParents[node / 64] |= uint64_t{1} << (node % 64); });
    links.rankBefore.resize(words);
    uint32_t marked = 0;
    for (size_t w = 0; w < words; ++w) {
      links.rankBefore[w] = marked;
      marked += static_cast<uint32_t>(std::popcount(links.hasParents[w]));
    }
    // Counted at first[rank + 2], summed into first[rank + 1], filled by
    // moving first[rank + 1] on: afterwards first[rank] is where the marked
    // node's parents begin.
    std::vector<uint32_t>& first = links.first;
    first.resize(size_t{marked} + 2);
    ForEachStaticReference([&](size_t, size_t node) { ++first[ParentRank(links, node) + 2]; });
    for (size_t n = 2; n < first.size(); ++n) first[n] += first[n - 1];
    links.rules.resize(first.back());
    ForEachStaticReference([&](size_t r, size_t node) {
      links.rules[first[ParentRank(links, node) + 1]++] = Index(r);
    });
    first.pop_back();
  }

  // visit(rule, node) for every resolved reference of every static rule;
  // the nodes are the signatures, then the rules.
  template <typename Visit>
  void ForEachStaticReference(Visit visit) const {
    const size_t signatureCount = library_.signatures.size();
    for (size_t r = 0; r < ruleCount_; ++r) {
      if (!IsStatic(r)) continue;
      for (uint32_t k = first_[r]; k < first_[r] + walked_[r]; ++k) {
        const Reference& reference = references_[k];
        if (reference.index < 0) continue;
        visit(r, static_cast<size_t>(reference.index) + (reference.toRule ? signatureCount : 0));
      }
    }
  }

  const SignatureLibrary& library_;
  RuleGraph& graph_;
  const size_t ruleCount_;
  // The code of every rule: its references (first_ indexes them by rule;
  // the walk from depth 1 meets the first walked_ of them) and its deepest
  // node (kUnbounded when that walk is cut).
  std::vector<uint32_t> first_;
  std::vector<uint32_t> walked_;
  std::vector<Reference> references_;
  std::vector<Depth> deepest_;
  std::vector<uint8_t> live_;
  std::vector<uint32_t> order_;  // the live rules off every cycle, parents first
  std::vector<Depth> entry_;
};

}  // namespace

void RuleGraphBuild(const SignatureLibrary& library, RuleGraph* graph) {
  VORBASK_ASSERT(library.rules.size() < UINT32_MAX && library.signatures.size() < UINT32_MAX);
  *graph = RuleGraph{};
  GraphBuilder(library, graph).Build();
}

ResolvedReferences RuleGraphReferences(const RuleGraph& graph) noexcept {
  return {graph.referenceFirst.data(), graph.referenceIndex.data()};
}

}  // namespace vorbask
