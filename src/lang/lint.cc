// Each check is one pass over the declarations. Self-reference is found with
// Tarjan's strongly connected components over the rule graph (an edge for
// every rule reference, to every rule that has the id), written without
// recursion so that long chains of rules cannot exhaust the stack; a rule is
// on a cycle when its component has more than one rule or it refers to
// itself directly.
#include "lang/lint.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <map>
#include <set>

#include "lang/numbers.h"
#include "lang/search_window.h"
#include "lang/vocabulary.h"
#include "library/format.h"
#include "rules/detections.h"
#include "rules/evaluator.h"
#include "rules/opcodes.h"

namespace vorbask::lang {
namespace {

// Names a record for messages by its quoted name when it has one, else by kind and id: ("rule", 7,
// "") gives "rule 7", and ("rule", 7, "Packed") gives "rule 'Packed'".
std::string Describe(const char* kind, uint32_t id, const std::string& name) {
  return name.empty() ? std::string(kind) + " " + std::to_string(id)
                      : std::string(kind) + " '" + name + "'";
}
std::string Describe(const SignatureDecl& d) { return Describe("signature", d.id, d.name); }
std::string Describe(const RuleDecl& d) { return Describe("rule", d.id, d.name); }

// Messages point at the name when the declaration has one, otherwise at its id.
template <typename Decl>
Location Where(const Decl& d) {
  return d.name.empty() ? d.idAt : d.nameAt;
}

// Later records that share an id must say duplicate-id; a mark on a record
// whose id nothing before it has is pointless.
template <typename Decl>
void DuplicateIds(const std::vector<Decl>& decls, const char* kind,
                  const std::vector<SourceFile>& files, Diagnostics& diagnostics) {
  // Maps each id to the index of the first declaration carrying it. emplace leaves an existing
  // entry alone, so every later holder of the id is compared with the earliest one. For ids 5, 5,
  // 5 where only the third is marked, the second gets an error naming the first and the third
  // passes.
  std::map<uint32_t, size_t> first;
  for (size_t i = 0; i < decls.size(); ++i) {
    const Decl& d = decls[i];
    const auto [at, inserted] = first.emplace(d.id, i);
    const std::string id = std::string(kind) + " id " + std::to_string(d.id);
    // Only two of the four cases are reported. A mark on the first holder of an id draws a
    // warning, and a later holder without the mark draws an error; the other two combinations are
    // fine.
    if (inserted && d.duplicateId) {
      diagnostics.Warning(d.idAt,
                          std::string(kDuplicateIdWord) + ", but no earlier " + kind +
                              " has the id " + std::to_string(d.id),
                          WarningKind::kPointlessDuplicateMark);
    } else if (!inserted && !d.duplicateId) {
      const Decl& earlier = decls[at->second];
      diagnostics.Error(d.idAt, id + " is already used by " + Describe(earlier) + " at " +
                                    DescribeLocation(files, earlier.idAt) +
                                    ": a reference to the id reads only one of them (write " +
                                    std::string(kDuplicateIdWord) + " if both are meant)");
    }
  }
}

template <typename Decl>
std::set<uint32_t> Ids(const std::vector<Decl>& decls) {
  std::set<uint32_t> ids;
  for (const Decl& d : decls) ids.insert(d.id);
  return ids;
}

void UndefinedIds(const SourceUnit& unit, const std::vector<CompiledRule>& rules,
                  Diagnostics& diagnostics) {
  // Signature and rule ids live in separate sets, so a signature and a rule may share an id. Every
  // reference whose opcode is not OP_RULE is looked up among the signatures. Each reference warns
  // on its own, so an undefined id used twice gives two warnings.
  const std::set<uint32_t> signatureIds = Ids(unit.signatures);
  const std::set<uint32_t> ruleIds = Ids(unit.rules);
  for (const CompiledRule& rule : rules) {
    for (const CodeReference& ref : rule.references) {
      const bool isRule = ref.opcode == OP_RULE;
      if ((isRule ? ruleIds : signatureIds).count(ref.id) == 0) {
        diagnostics.Warning(ref.at,
                            std::string("no ") + (isRule ? "rule" : "signature") + " has the id " +
                                std::to_string(ref.id),
                            WarningKind::kUndefinedId);
      }
    }
  }
}

void UnusedSignatures(const SourceUnit& unit, const std::vector<CompiledRule>& rules,
                      Diagnostics& diagnostics) {
  // Only OP_SIG references count as uses. A reference to an id marks every signature with that id
  // as used, including duplicates.
  std::set<uint32_t> used;
  for (const CompiledRule& rule : rules) {
    for (const CodeReference& ref : rule.references) {
      if (ref.opcode == OP_SIG) used.insert(ref.id);
    }
  }
  for (const SignatureDecl& s : unit.signatures) {
    if (used.count(s.id) == 0)
      diagnostics.Warning(Where(s), Describe(s) + " is not used by any rule",
                          WarningKind::kUnusedSignature);
  }
}

void ShortPatterns(const SourceUnit& unit, Diagnostics& diagnostics) {
  for (const SignatureDecl& s : unit.signatures) {
    // Patterns of 0 bytes get one warning and patterns of 1 or 2 bytes get another; 3 bytes and
    // more pass.
    const size_t length = s.pattern.size();
    if (length == 0) {
      diagnostics.Warning(s.patternAt, "an empty pattern is never searched for",
                          WarningKind::kEmptyPattern);
    } else if (length <= 2) {
      diagnostics.Warning(s.patternAt,
                          "a pattern of " + std::to_string(length) +
                              (length == 1 ? " byte" : " bytes") +
                              " is tried at every position of every scan",
                          WarningKind::kShortPattern);
    }
  }
}

// The rule graph: for each rule, the rules (by index) that its code refers to.
std::vector<std::vector<size_t>> RuleGraph(const SourceUnit& unit,
                                           const std::vector<CompiledRule>& rules) {
  // A multimap, because duplicate ids are allowed: a reference gets an edge to every rule with the
  // id. The index into unit.rules is used as the node of rules[i], which relies on the two vectors
  // matching index for index.
  std::multimap<uint32_t, size_t> byId;
  for (size_t i = 0; i < unit.rules.size(); ++i) byId.emplace(unit.rules[i].id, i);
  std::vector<std::vector<size_t>> edges(rules.size());
  for (size_t i = 0; i < rules.size(); ++i) {
    for (const CodeReference& ref : rules[i].references) {
      if (ref.opcode != OP_RULE) continue;
      const auto [begin, end] = byId.equal_range(ref.id);
      for (auto it = begin; it != end; ++it) edges[i].push_back(it->second);
    }
  }
  return edges;
}

// Component number of each node (Tarjan, iterative).
std::vector<size_t> Components(const std::vector<std::vector<size_t>>& edges) {
  // index is the discovery order and low the smallest index reachable among nodes still on the
  // stack. The calls vector stands in for recursion, with each frame holding a node and the next
  // edge to try.
  constexpr size_t kUnvisited = SIZE_MAX;
  const size_t n = edges.size();
  std::vector<size_t> index(n, kUnvisited), low(n, 0), component(n, kUnvisited);
  std::vector<bool> onStack(n, false);
  std::vector<size_t> stack;
  std::vector<std::pair<size_t, size_t>> calls;  // node, next edge
  size_t counter = 0, components = 0;
  for (size_t root = 0; root < n; ++root) {
    if (index[root] != kUnvisited) continue;
    calls.push_back({root, 0});
    while (!calls.empty()) {
      auto& [node, next] = calls.back();
      // A frame with next == 0 and an unvisited node is being entered for the first time, so the
      // node is numbered and pushed.
      if (next == 0 && index[node] == kUnvisited) {
        index[node] = low[node] = counter++;
        stack.push_back(node);
        onStack[node] = true;
      }
      // An edge to an unvisited node opens a child frame; the child's low is folded into this node
      // when the child finishes. An edge to a node still on the stack lowers low to that node's
      // index. Edges into finished components are ignored.
      if (next < edges[node].size()) {
        const size_t to = edges[node][next++];
        if (index[to] == kUnvisited) {
          calls.push_back({to, 0});
        } else if (onStack[to]) {
          low[node] = std::min(low[node], index[to]);
        }
        continue;
      }
      // The node is the root of its component: everything above it on the stack, and the node
      // itself, is popped and gets the same component number.
      if (low[node] == index[node]) {
        size_t member;
        do {
          member = stack.back();
          stack.pop_back();
          onStack[member] = false;
          component[member] = components;
        } while (member != node);
        ++components;
      }
      // node refers into the frame that pop_back destroys, so it is copied first.
      const size_t done = node;
      calls.pop_back();
      if (!calls.empty()) low[calls.back().first] = std::min(low[calls.back().first], low[done]);
    }
  }
  return component;
}

// The shortest chain from start back to itself within its component.
std::vector<size_t> CycleThrough(size_t start, const std::vector<std::vector<size_t>>& edges,
                                 const std::vector<size_t>& component) {
  // The search is a breadth-first search that stays within start's component, so the first edge
  // found back to start closes a shortest cycle. start never enters parent. For 0->1, 1->2, 2->0
  // from 0, the parents are 1:0 and 2:1. Node 2 then reaches 0, and the walk back inserts 2, then
  // 1, after the first 0, giving 0,1,2,0. A direct self-reference gives start,start. A rule alone
  // in its component without a self-edge gives an empty chain.
  std::map<size_t, size_t> parent;
  std::deque<size_t> queue = {start};
  while (!queue.empty()) {
    const size_t node = queue.front();
    queue.pop_front();
    for (const size_t to : edges[node]) {
      if (component[to] != component[start]) continue;
      if (to == start) {
        std::vector<size_t> chain = {start};
        for (size_t at = node; at != start; at = parent[at]) chain.insert(chain.begin() + 1, at);
        chain.push_back(start);
        return chain;
      }
      if (parent.emplace(to, node).second) queue.push_back(to);
    }
  }
  return {};
}

void SelfReferences(const SourceUnit& unit, const std::vector<CompiledRule>& rules,
                    Diagnostics& diagnostics) {
  const std::vector<std::vector<size_t>> edges = RuleGraph(unit, rules);
  const std::vector<size_t> component = Components(edges);
  // Each rule on a cycle gets its own warning, with the path starting at that rule. A cycle of
  // three rules therefore gives three warnings.
  for (size_t i = 0; i < edges.size(); ++i) {
    const std::vector<size_t> chain = CycleThrough(i, edges, component);
    if (chain.empty()) continue;
    std::string path;
    for (const size_t at : chain) {
      if (!path.empty()) path += " -> ";
      const RuleDecl& d = unit.rules[at];
      path += d.name.empty() ? "rule(" + std::to_string(d.id) + ")" : d.name;
    }
    diagnostics.Warning(Where(unit.rules[i]),
                        Describe(unit.rules[i]) + " refers to itself: " + path,
                        WarningKind::kSelfReference);
  }
}

void ConstantReportableRules(const SourceUnit& unit, const std::vector<CompiledRule>& rules,
                             Diagnostics& diagnostics) {
  for (size_t i = 0; i < rules.size(); ++i) {
    const RuleDecl& decl = unit.rules[i];
    const CompiledRule& rule = rules[i];
    // Only reportable, complete rules without references are evaluated. Such code reads no file
    // data, so it is evaluated with no context.
    if ((decl.flags & RULE_FLAG_REPORTABLE) == 0 || !rule.references.empty() || !rule.complete) {
      continue;
    }
    const double value =
        EvaluateNode(nullptr, rule.code.data(), static_cast<uint32_t>(rule.code.size()), nullptr);
    const std::string always = Describe(decl) + " is reportable but always " +
                               (std::isnan(value) ? "NaN" : FormatShortest(value));
    // NaN fails the comparison and is reported as below the threshold.
    if (value >= kDetectionThreshold) {
      diagnostics.Warning(decl.bodyAt, always + ": it is reported for every file scanned",
                          WarningKind::kConstantRule);
    } else {
      diagnostics.Warning(
          decl.bodyAt,
          always + ", below the detection threshold " + FormatShortest(kDetectionThreshold),
          WarningKind::kConstantRule);
    }
  }
}

void EmptyLibrary(const SourceUnit& unit, Diagnostics& diagnostics) {
  // The two checks are independent, and both warnings can be given for one library.
  if (unit.signatures.empty()) {
    diagnostics.GlobalWarning(
        "the library holds no signature: its rules can only have constant values",
        WarningKind::kLibraryContent);
  }
  const bool reportable = std::any_of(unit.rules.begin(), unit.rules.end(), [](const RuleDecl& r) {
    return (r.flags & RULE_FLAG_REPORTABLE) != 0;
  });
  if (!reportable) {
    diagnostics.GlobalWarning("the library holds no reportable rule: no scan can report anything",
                              WarningKind::kLibraryContent);
  }
}

}  // namespace

void CheckDuplicateIds(const SourceUnit& unit, const std::vector<SourceFile>& files,
                       Diagnostics& diagnostics) {
  // Signature and rule ids are checked separately, so a signature sharing an id with a rule is not
  // a duplicate.
  DuplicateIds(unit.signatures, "signature", files, diagnostics);
  DuplicateIds(unit.rules, "rule", files, diagnostics);
}

void Lint(const SourceUnit& unit, const std::vector<CompiledRule>& rules, const LintScope& scope,
          Diagnostics& diagnostics) {
  // These three checks look at each declaration on its own and always run. The checks after the
  // first return need every statement compiled, and those after the second need records taken from
  // the declarations.
  SelfReferences(unit, rules, diagnostics);
  ShortPatterns(unit, diagnostics);
  ConstantReportableRules(unit, rules, diagnostics);
  if (!scope.complete) return;
  UndefinedIds(unit, rules, diagnostics);
  UnusedSignatures(unit, rules, diagnostics);
  if (!scope.recordsInSource) return;
  EmptyLibrary(unit, diagnostics);
  WarnAboutSearchWindow(unit.signatures, diagnostics);
}

}  // namespace vorbask::lang
