// The rule graph: which rules a pass may skip (static) and which it evaluates
// every time, on small libraries of each kind; and the references resolved
// in the order the evaluator meets them. (That skipping is exact is
// pass_differential_test.cc's business; this shows that ordinary rules are
// skipped and that a cycle or deep nesting keeps only its own part from it.)
#include "rules/rule_graph.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/signature_library.h"
#include "library/writer.h"
#include "rules/opcodes.h"
#include "support/library_files.h"

namespace vorbask {
namespace {

using testing::CountedNode;
using testing::IntNode;
using testing::NestedAdds;
using testing::RuleNode;
using testing::SigNode;

Bytes NestedAround(size_t levels, const Bytes& inner) {
  Bytes code;
  for (size_t i = 0; i < levels; ++i) {
    const Bytes header = testing::CountedHeader(OP_ADD, 1);
    code.insert(code.end(), header.begin(), header.end());
  }
  code.insert(code.end(), inner.begin(), inner.end());
  return code;
}

SignatureLibraryPtr Load(const std::vector<RuleSource>& rules) {
  ContainerSource source;
  source.signatures = {testing::Signature(1, "one"), testing::Signature(2, "two")};
  source.rules = rules;
  const Bytes container = BuildContainer(source);
  return SignatureLibraryParse(container.data(), static_cast<uint32_t>(container.size()));
}

// The ids of the rules whose flags have `flag`.
std::vector<uint32_t> IdsWith(const SignatureLibrary& library, const RuleGraph& graph,
                              uint8_t flag) {
  std::vector<uint32_t> ids;
  for (size_t i = 0; i < graph.ruleFlags.size(); ++i) {
    if ((graph.ruleFlags[i] & flag) != 0) ids.push_back(library.rules[i].id);
  }
  return ids;
}

TEST(RuleGraph, StaticRulesAndRulesEvaluatedInEveryPass) {
  using testing::Rule;
  const struct {
    const char* what;
    std::vector<RuleSource> rules;
    std::vector<uint32_t> staticRules;
    std::vector<uint32_t> alwaysEvaluated;
  } cases[] = {
      {"ordinary rules",
       {Rule(1, "a", SigNode(1)), Rule(2, "b", CountedNode(OP_AND, {RuleNode(5), SigNode(2)})),
        Rule(3, "c", CountedNode(OP_NOT, {RuleNode(5)})), Rule(4, "d", IntNode(1)),
        Rule(5, "shared", CountedNode(OP_OR, {SigNode(1), SigNode(2)}), 0),
        Rule(6, "missing", RuleNode(99))},
       {1, 2, 3, 4, 5, 6},
       {}},
      {"a cycle, what reaches it and what lies below it",
       {Rule(1, "a", CountedNode(OP_ADD, {RuleNode(2), SigNode(1)})),
        Rule(2, "b", CountedNode(OP_ADD, {RuleNode(1), RuleNode(6)})),
        Rule(3, "reaches the cycle", RuleNode(1)), Rule(4, "plain", RuleNode(5)),
        Rule(5, "plain, below", SigNode(2), 0), Rule(6, "below the cycle", SigNode(2), 0),
        Rule(7, "refers to itself", CountedNode(OP_OR, {RuleNode(7), SigNode(1)}))},
       {4, 5},
       {1, 2, 3, 7}},
      {"nesting past the depth limit in one rule",
       {Rule(1, "deep", NestedAdds(600)), Rule(2, "plain", SigNode(1))},
       {2},
       {1}},
      {"nesting past the depth limit along a chain of references",
       {Rule(1, "outer", NestedAround(400, RuleNode(2))),
        Rule(2, "inner", NestedAround(200, SigNode(1))), Rule(3, "uses inner", RuleNode(2)),
        Rule(4, "plain", SigNode(2))},
       {4},
       {1, 2, 3}},
      // The signature reference lies at depth 301 + 211 = 512, then 513.
      {"nesting that ends at the depth limit",
       {Rule(1, "outer", NestedAround(300, RuleNode(2))),
        Rule(2, "inner", NestedAround(210, SigNode(1)))},
       {1, 2},
       {}},
      {"nesting that ends one level past the depth limit",
       {Rule(1, "outer", NestedAround(300, RuleNode(2))),
        Rule(2, "inner", NestedAround(211, SigNode(1)))},
       {},
       {1, 2}},
  };
  for (const auto& c : cases) {
    const SignatureLibraryPtr library = Load(c.rules);
    ASSERT_NE(library, nullptr) << c.what;
    RuleGraph graph;
    RuleGraphBuild(*library, &graph);
    EXPECT_EQ(IdsWith(*library, graph, kRuleFlagStatic), c.staticRules) << c.what;
    std::vector<uint32_t> always;
    for (const int32_t index : graph.alwaysEvaluated) {
      always.push_back(library->rules[static_cast<size_t>(index)].id);
    }
    EXPECT_EQ(always, c.alwaysEvaluated) << c.what;
  }
}

// Each rule's references in the order of its code, resolved as the
// catalogue resolves them (the last rule has none: nothing refers to it and
// it is not reportable, so no evaluation enters it).
TEST(RuleGraph, ReferencesAreResolvedInTheOrderOfTheCode) {
  using testing::Rule;
  const SignatureLibraryPtr library = Load({
      Rule(3, "c", CountedNode(OP_ADD, {SigNode(2), RuleNode(1), SigNode(7), SigNode(1)})),
      Rule(1, "a", CountedNode(OP_MAX, {RuleNode(2), RuleNode(3), RuleNode(8)}), 0),
      Rule(2, "b", SigNode(1)),
      Rule(4, "unreached", SigNode(1), 0),
  });
  ASSERT_NE(library, nullptr);
  RuleGraph graph;
  RuleGraphBuild(*library, &graph);
  // Catalogue order: rules 1, 2, 3, 4; signatures 1, 2.
  EXPECT_EQ(graph.referenceFirst, (std::vector<uint32_t>{0, 3, 4, 8, 8}));
  EXPECT_EQ(graph.referenceIndex, (std::vector<int32_t>{1, 2, -1, 0, 1, 0, -1, 0}));
}

}  // namespace
}  // namespace vorbask
