// The rule evaluator: node values and ends, the child loop over truncated
// code, references through the catalogue, the memo, and the answers chosen
// for self-reference, deep nesting and comparisons without children.
#include "rules/evaluator.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "library/signature_library.h"
#include "library/writer.h"
#include "rules/opcodes.h"
#include "support/library_files.h"

namespace vorbask {
namespace {

using testing::BoolNode;
using testing::Concat;
using testing::CountedHeader;
using testing::CountedNode;
using testing::DoubleNode;
using testing::FloatNode;
using testing::IntNode;
using testing::NestedAdds;
using testing::RuleNode;
using testing::SigNode;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int kNoEnd = -1;

struct NodeResult {
  double value;
  int end;  // offset of the reported end, or kNoEnd
};

// The end pointer starts at the address of the Bytes object itself, which is never inside the code
// buffer, so if EvaluateNode leaves it untouched the result reports kNoEnd; otherwise the end is
// an offset from code.data(), e.g. 8 for IntNode(-5), whose opcode and value take 4 bytes each.
NodeResult Evaluate(const Bytes& code, EvaluationState* state = nullptr) {
  const uint8_t* const sentinel = reinterpret_cast<const uint8_t*>(&code);
  const uint8_t* end = sentinel;
  const double value = EvaluateNode(state, code.data(), static_cast<uint32_t>(code.size()), &end);
  return {value, end == sentinel ? kNoEnd : static_cast<int>(end - code.data())};
}

// Drops the last `drop` bytes; `drop` must not exceed the size, or the resize wraps around.
Bytes Truncated(Bytes code, size_t drop) {
  code.resize(code.size() - drop);
  return code;
}

// NaN never compares equal to itself, so an expected NaN is checked with isnan; any other value is
// checked with EXPECT_DOUBLE_EQ, which allows a few ulps of difference.
void ExpectSameValue(double actual, double expected, const std::string& what) {
  if (std::isnan(expected)) {
    EXPECT_TRUE(std::isnan(actual)) << what << ": " << actual;
  } else {
    EXPECT_DOUBLE_EQ(actual, expected) << what;
  }
}

struct NodeCase {
  const char* what;
  Bytes code;
  double value;
  int end;
};

void RunCases(const std::vector<NodeCase>& cases) {
  for (const NodeCase& c : cases) {
    const NodeResult result = Evaluate(c.code);
    ExpectSameValue(result.value, c.value, c.what);
    EXPECT_EQ(result.end, c.end) << c.what;
  }
}

// Node sizes seen here: an int or float node takes 8 bytes, a bool node 5 and a double node 12.
// Any nonzero bool byte reads as 1, and a node too short for its payload gives 0 with no end.
TEST(Evaluator, Constants) {
  RunCases({
      {"int -5", IntNode(-5), -5, 8},
      {"int with 7 bytes", Truncated(IntNode(-5), 1), 0, kNoEnd},
      {"bool 7 is 1", BoolNode(7), 1, 5},
      {"bool 0", BoolNode(0), 0, 5},
      {"bool without its byte", Truncated(BoolNode(1), 1), 0, kNoEnd},
      {"float 0.1 widened", FloatNode(0.1f), static_cast<double>(0.1f), 8},
      {"double", DoubleNode(-2.25), -2.25, 12},
      {"double with 11 bytes", Truncated(DoubleNode(1), 1), 0, kNoEnd},
      {"3 bytes", Truncated(IntNode(1), 5), 0, kNoEnd},
      {"trailing bytes ignored", Concat({IntNode(3), IntNode(4)}), 3, 8},
  });
  // The float is widened, not rounded back to the nearest double, so 0.1f stays distinct from 0.1.
  EXPECT_NE(Evaluate(FloatNode(0.1f)).value, 0.1);
  // A null code pointer with a nonzero size still yields 0.
  EXPECT_EQ(EvaluateNode(nullptr, nullptr, 100, nullptr), 0);
}

// A counted node's header is a 4-byte opcode and a 1-byte count, so a childless node ends at 5.
// Each opcode's starting value shows through: 0 for ADD, 1 for MUL, AND and NOT, -1e38 for MAX,
// 1e38 for MIN, and 0 for unlisted opcodes.
TEST(Evaluator, CountedNodesWithoutChildren) {
  const struct {
    int32_t opcode;
    double value;
  } cases[] = {{OP_ADD, 0},     {OP_SUB, 0},    {OP_MUL, 1},   {OP_DIV, 0}, {OP_POW, 0},
               {OP_ROOT, 0},    {OP_AND, 1},    {OP_OR, 0},    {OP_NOT, 1}, {OP_XOR, 0},
               {OP_MAX, -1e38}, {OP_MIN, 1e38}, {OP_GT, 0},    {OP_GE, 0},  {OP_EQ, 0},
               {OP_LE, 0},      {OP_LT, 0},     {7, 0},        {31, 0},     {49, 0},
               {-3, 0},         {INT32_MIN, 0}, {INT32_MAX, 0}};
  for (const auto& c : cases) {
    const NodeResult result = Evaluate(CountedNode(c.opcode, {}));
    EXPECT_EQ(result.value, c.value) << "opcode " << c.opcode;
    EXPECT_EQ(result.end, 5) << "opcode " << c.opcode;
  }
}

// Each end is 5 plus the children's sizes, e.g. 5 + 8 + 8 + 12 = 33 for "add". SUB, DIV, POW and
// ROOT fold left: (2^3)^2 = 64, and the square root of the square root of 16 is 2. A divisor or
// root index below 0.0001 in magnitude leaves the value as it was: 7 / 0.00005 stays 7, but 7 /
// 0.0001 gives 70000.
TEST(Evaluator, Arithmetic) {
  RunCases({
      {"add", CountedNode(OP_ADD, {IntNode(1), IntNode(2), DoubleNode(0.5)}), 3.5, 33},
      {"sub chain", CountedNode(OP_SUB, {IntNode(10), IntNode(3), IntNode(2)}), 5, 29},
      {"sub one child", CountedNode(OP_SUB, {IntNode(10)}), 10, 13},
      {"mul", CountedNode(OP_MUL, {IntNode(-2), DoubleNode(1.5)}), -3, 25},
      {"div chain", CountedNode(OP_DIV, {IntNode(100), IntNode(5), IntNode(2)}), 10, 29},
      {"div by 0", CountedNode(OP_DIV, {IntNode(7), IntNode(0)}), 7, 21},
      {"div by 0.00005", CountedNode(OP_DIV, {IntNode(7), DoubleNode(0.00005)}), 7, 25},
      {"div by -0.00005", CountedNode(OP_DIV, {IntNode(7), DoubleNode(-0.00005)}), 7, 25},
      {"div by 0.0001", CountedNode(OP_DIV, {IntNode(7), DoubleNode(0.0001)}), 70000, 25},
      {"div by NaN", CountedNode(OP_DIV, {IntNode(7), DoubleNode(kNaN)}), kNaN, 25},
      {"pow chain", CountedNode(OP_POW, {IntNode(2), IntNode(3), IntNode(2)}), 64, 29},
      {"pow one child", CountedNode(OP_POW, {IntNode(9)}), 9, 13},
      {"pow 0 to -1", CountedNode(OP_POW, {IntNode(0), IntNode(-1)}), HUGE_VAL, 21},
      {"root", CountedNode(OP_ROOT, {IntNode(27), IntNode(3)}), 3, 21},
      {"root chain", CountedNode(OP_ROOT, {IntNode(16), IntNode(2), IntNode(2)}), 2, 29},
      {"root guarded", CountedNode(OP_ROOT, {IntNode(5), DoubleNode(0.00001)}), 5, 25},
      {"root of negative", CountedNode(OP_ROOT, {IntNode(-8), IntNode(3)}), kNaN, 21},
      {"NaN through add", CountedNode(OP_ADD, {DoubleNode(kNaN), IntNode(1)}), kNaN, 25},
      {"nested", CountedNode(OP_ADD, {CountedNode(OP_MUL, {IntNode(2), IntNode(3)}), IntNode(1)}),
       7, 34},
  });
}

// A value counts as true when its magnitude is at least 0.0001, negatives included, and NaN counts
// as false. NOT looks at its first child only, and XOR gives the parity of the true children.
TEST(Evaluator, Logic) {
  RunCases({
      {"and at threshold", CountedNode(OP_AND, {IntNode(1), DoubleNode(0.0001)}), 1, 25},
      {"and below threshold", CountedNode(OP_AND, {IntNode(1), DoubleNode(0.00009)}), 0, 25},
      {"and negative is true", CountedNode(OP_AND, {IntNode(1), DoubleNode(-0.5)}), 1, 25},
      {"and NaN is false", CountedNode(OP_AND, {DoubleNode(kNaN)}), 0, 17},
      {"or", CountedNode(OP_OR, {IntNode(0), DoubleNode(0.5)}), 1, 25},
      {"or all false", CountedNode(OP_OR, {IntNode(0), DoubleNode(0.00001)}), 0, 25},
      {"not drops later children", CountedNode(OP_NOT, {IntNode(0), IntNode(1)}), 1, 21},
      {"not true", CountedNode(OP_NOT, {IntNode(3)}), 0, 13},
      {"not NaN", CountedNode(OP_NOT, {DoubleNode(kNaN)}), 1, 17},
      {"xor odd", CountedNode(OP_XOR, {IntNode(1), IntNode(1), IntNode(1)}), 1, 29},
      {"xor even", CountedNode(OP_XOR, {IntNode(1), IntNode(1)}), 0, 21},
      {"logic yields flags", CountedNode(OP_OR, {IntNode(5)}), 1, 13},
  });
}

// MAX starts from -1e38 and MIN from 1e38, so -1e39 and 1e39 are clamped to those bounds. A NaN
// child is passed over, because every comparison with it is false.
TEST(Evaluator, Extremes) {
  RunCases({
      {"max", CountedNode(OP_MAX, {IntNode(3), IntNode(9), IntNode(-4)}), 9, 29},
      {"max clamped", CountedNode(OP_MAX, {DoubleNode(-1e39)}), -1e38, 17},
      {"max skips NaN", CountedNode(OP_MAX, {DoubleNode(kNaN), IntNode(2)}), 2, 25},
      {"min", CountedNode(OP_MIN, {IntNode(3), IntNode(-9), IntNode(4)}), -9, 29},
      {"min clamped", CountedNode(OP_MIN, {DoubleNode(1e39)}), 1e38, 17},
      {"min skips NaN", CountedNode(OP_MIN, {IntNode(2), DoubleNode(kNaN)}), 2, 25},
  });
}

// Only the first two children are compared, and a lone child behaves as if the second were 0. EQ,
// GE and LE accept a difference below 0.0001, while GT stays strict: 1.00005 against 1 gives 1 for
// GT, GE and EQ. Any NaN makes all five comparisons 0.
TEST(Evaluator, Comparisons) {
  const int32_t opcodes[] = {OP_GT, OP_GE, OP_EQ, OP_LE, OP_LT};
  const struct {
    const char* what;
    Bytes children;  // the children, written after a header with `count`
    uint8_t count;
    double expected[5];  // GT GE EQ LE LT
  } cases[] = {
      {"5, 3", Concat({IntNode(5), IntNode(3)}), 2, {1, 1, 0, 0, 0}},
      {"3, 5", Concat({IntNode(3), IntNode(5)}), 2, {0, 0, 0, 1, 1}},
      {"3, 3", Concat({IntNode(3), IntNode(3)}), 2, {0, 1, 1, 1, 0}},
      {"5 alone", IntNode(5), 1, {1, 1, 0, 0, 0}},
      {"third child ignored", Concat({IntNode(5), IntNode(3), IntNode(100)}), 3, {1, 1, 0, 0, 0}},
      {"1.00005, 1", Concat({DoubleNode(1.00005), IntNode(1)}), 2, {1, 1, 1, 0, 0}},
      {"1.0002, 1", Concat({DoubleNode(1.0002), IntNode(1)}), 2, {1, 1, 0, 0, 0}},
      {"NaN, 1", Concat({DoubleNode(kNaN), IntNode(1)}), 2, {0, 0, 0, 0, 0}},
      {"1, NaN", Concat({IntNode(1), DoubleNode(kNaN)}), 2, {0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    for (int i = 0; i < 5; ++i) {
      // The header is written separately with `count`, so the end must still cover every child,
      // including the ignored third one.
      const Bytes code = Concat({CountedHeader(opcodes[i], c.count), c.children});
      const NodeResult result = Evaluate(code);
      EXPECT_EQ(result.value, c.expected[i]) << c.what << ", opcode " << opcodes[i];
      EXPECT_EQ(result.end, static_cast<int>(code.size())) << c.what;
    }
  }
}

// Unlisted opcodes yield 0 but still consume their children: the end of "opcode 7" is 5 + 8 + 8 =
// 21. Nested, opcode 49 adds 0 to 2, with an end of 5 + 13 + 8 = 26.
TEST(Evaluator, UnlistedOpcodesWalkTheirChildren) {
  RunCases({
      {"opcode 7", CountedNode(7, {IntNode(1), IntNode(2)}), 0, 21},
      {"opcode -3", CountedNode(-3, {IntNode(1)}), 0, 13},
      {"opcode 49 nested", CountedNode(OP_ADD, {CountedNode(49, {IntNode(4)}), IntNode(2)}), 2, 26},
  });
}

// A count of 3 with only two children: the third read fails and its 0 is folded in, so MUL gives
// 2·3·0 = 0, POW gives (2^3)^0 = 1, and ADD gives 5. Every node ends at 21, where the code ran
// out. A 4-byte remnant cannot hold a header, so the outer node stops after its first child, at
// 13.
TEST(Evaluator, TruncatedCode) {
  const Bytes twoOfThree = Concat({IntNode(2), IntNode(3)});
  const auto counted3 = [&](int32_t opcode) {
    return Concat({CountedHeader(opcode, 3), twoOfThree});
  };
  RunCases({
      // The missing third child is unreadable: its 0 is folded in.
      {"mul", counted3(OP_MUL), 0, 21},
      {"pow", counted3(OP_POW), 1, 21},
      {"add", counted3(OP_ADD), 5, 21},
      {"and", counted3(OP_AND), 0, 21},
      {"gt, count 2, one child", Concat({CountedHeader(OP_GT, 2), IntNode(5)}), 1, 13},
      {"child with 4 bytes left",
       Concat({CountedHeader(OP_ADD, 2), IntNode(3), Truncated(CountedHeader(OP_ADD, 0), 1)}), 3,
       13},
      {"counted node of 4 bytes", Truncated(CountedHeader(OP_ADD, 0), 1), 0, kNoEnd},
      {"absurd count", Concat({CountedHeader(OP_ADD, 255), IntNode(1)}), 1, 13},
      // The inner node stops first; the outer one then folds one more 0 at
      // the same place and stops too.
      {"nested truncation",
       Concat({CountedHeader(OP_ADD, 3), CountedHeader(OP_ADD, 2), IntNode(4)}), 4, 18},
      {"truncated reference", Truncated(SigNode(1), 1), 0, kNoEnd},
  });
}

TEST(Evaluator, NeverReadsOutsideTheRange) {
  // Every prefix of a node that uses every shape, evaluated from a buffer of
  // exactly that size (the asan build checks the reads).
  const Bytes whole =
      CountedNode(OP_ADD, {IntNode(1), BoolNode(1), FloatNode(2), DoubleNode(3), SigNode(4),
                           RuleNode(5), CountedNode(OP_MAX, {IntNode(6)}), CountedNode(9, {})});
  // For every prefix the end stays within the buffer. Once the 5-byte header fits, the end is at
  // least 5; for shorter prefixes there is no end.
  for (size_t size = 0; size <= whole.size(); ++size) {
    const Bytes prefix(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
    const NodeResult result = Evaluate(prefix);
    EXPECT_LE(result.end, static_cast<int>(size));
    EXPECT_GE(result.end, size >= 5 ? 5 : kNoEnd);
  }
  // Without a state the signature and rule references give 0, the childless opcode 9 gives 0, and
  // the MAX node gives 6.
  EXPECT_EQ(Evaluate(whole).value, 1 + 1 + 2 + 3 + 6);
}

// A catalogue for the reference nodes, with its evaluation state.
class ReferenceTest : public ::testing::Test {
 protected:
  // Builds and parses the catalogue, then sizes the hit, mark and value arrays to it. Values start
  // at -99 so that a stored 0 can be told apart from one never written.
  void Load(const ContainerSource& source) {
    const Bytes container = BuildContainer(source);
    library_ = SignatureLibraryParse(container.data(), static_cast<uint32_t>(container.size()));
    ASSERT_NE(library_, nullptr);
    hits_.assign(library_->signatures.size(), 0);
    evaluated_.assign(library_->rules.size(), 0);
    values_.assign(library_->rules.size(), -99.0);
    // state_ points into the vectors, so it must be set again after every assign, since assign may
    // reallocate them.
    state_ = {library_.get(), hits_.data(), evaluated_.data(), values_.data()};
  }
  int32_t Rule(uint32_t id) const { return SignatureLibraryFindRule(library_.get(), id); }
  double ValueOf(uint32_t id) { return EvaluateRule(&state_, Rule(id)); }
  uint8_t MarkOf(uint32_t id) const { return evaluated_[static_cast<size_t>(Rule(id))]; }
  double StoredValueOf(uint32_t id) const { return values_[static_cast<size_t>(Rule(id))]; }

  SignatureLibraryPtr library_;
  std::vector<uint8_t> hits_;
  std::vector<uint8_t> evaluated_;
  std::vector<double> values_;
  EvaluationState state_;
};

TEST_F(ReferenceTest, SignatureReferences) {
  ContainerSource source;
  source.signatures = {testing::Signature(42, "b"), testing::Signature(17, "a")};
  Load(source);
  // Hits are indexed by catalogue position, not by signature id, hence the lookup for id 17.
  hits_[static_cast<size_t>(SignatureLibraryFindSignature(library_.get(), 17))] = 1;

  const NodeResult found = Evaluate(SigNode(17), &state_);
  EXPECT_EQ(found.value, 1);
  EXPECT_EQ(found.end, 8);
  EXPECT_EQ(Evaluate(SigNode(42), &state_).value, 0);
  const NodeResult absent = Evaluate(SigNode(5), &state_);
  EXPECT_EQ(absent.value, 0);
  EXPECT_EQ(absent.end, 8);
  const NodeResult noState = Evaluate(SigNode(17));
  EXPECT_EQ(noState.value, 0);
  EXPECT_EQ(noState.end, 8);
  EvaluationState noHits = state_;
  noHits.signatureHits = nullptr;
  EXPECT_EQ(Evaluate(SigNode(17), &noHits).value, 0);
  // The typical rule: signature 17 and not signature 42.
  const Bytes sig17AndNot42 =
      CountedNode(OP_AND, {SigNode(17), CountedNode(OP_NOT, {SigNode(42)})});
  // 26 bytes: an AND header (5), SigNode 17 (8), a NOT header (5) and SigNode 42 (8).
  EXPECT_EQ(sig17AndNot42.size(), 26u);
  EXPECT_EQ(Evaluate(sig17AndNot42, &state_).value, 1);
}

TEST_F(ReferenceTest, RuleReferencesAreMemoised) {
  ContainerSource source;
  source.rules = {testing::Rule(2, "B", CountedNode(OP_ADD, {RuleNode(1), IntNode(1)})),
                  testing::Rule(1, "A", IntNode(5)), testing::Rule(3, "empty", {}),
                  testing::Rule(4, "short", {0, 0, 0}),
                  testing::Rule(5, "trailing", Concat({IntNode(8), IntNode(9), {1, 2, 3}}))};
  Load(source);

  // Rule 2 is rule 1 plus 1, so 5 + 1 = 6, and evaluating it evaluates and stores rule 1 as well.
  EXPECT_EQ(ValueOf(2), 6);
  EXPECT_EQ(MarkOf(1), kRuleEvaluated);
  EXPECT_EQ(StoredValueOf(1), 5);
  EXPECT_EQ(MarkOf(2), kRuleEvaluated);
  EXPECT_EQ(StoredValueOf(2), 6);
  // A later reference reads the memo, not the code.
  values_[static_cast<size_t>(Rule(1))] = 42;
  EXPECT_EQ(Evaluate(RuleNode(1), &state_).value, 42);
  // Rule 2 is already memoised, so it stays 6 even though rule 1's stored value changed to 42.
  EXPECT_EQ(ValueOf(2), 6);

  // Empty code and 3-byte code both yield 0, yet the rule is still marked evaluated and 0 is
  // stored.
  for (uint32_t id : {3u, 4u}) {
    EXPECT_EQ(ValueOf(id), 0) << id;
    EXPECT_EQ(MarkOf(id), kRuleEvaluated) << id;
    EXPECT_EQ(StoredValueOf(id), 0) << id;
  }
  // Bytes after the top-level node are never read: the first int, 8, is the value.
  EXPECT_EQ(ValueOf(5), 8);

  const NodeResult absent = Evaluate(RuleNode(77), &state_);
  EXPECT_EQ(absent.value, 0);
  EXPECT_EQ(absent.end, 8);
  const NodeResult noState = Evaluate(RuleNode(1));
  EXPECT_EQ(noState.value, 0);
  EXPECT_EQ(noState.end, 8);
  // Indices -1 and 5 lie outside the five-rule catalogue, and a null state has no catalogue at
  // all; each case yields 0.
  EXPECT_EQ(EvaluateRule(&state_, -1), 0);
  EXPECT_EQ(EvaluateRule(&state_, 5), 0);
  EXPECT_EQ(EvaluateRule(nullptr, 0), 0);
}

TEST_F(ReferenceTest, DroppedChildrenAreStillEvaluated) {
  ContainerSource source;
  source.rules = {testing::Rule(1, "A", IntNode(5)), testing::Rule(2, "B", IntNode(6)),
                  testing::Rule(3, "C", IntNode(7))};
  Load(source);
  // NOT's second child, GT's third child and the child of unlisted opcode 12 do not affect the
  // value, but their rule references are still evaluated and marked.
  EXPECT_EQ(Evaluate(CountedNode(OP_NOT, {IntNode(0), RuleNode(1)}), &state_).value, 1);
  EXPECT_EQ(Evaluate(CountedNode(OP_GT, {IntNode(0), IntNode(1), RuleNode(2)}), &state_).value, 0);
  EXPECT_EQ(Evaluate(CountedNode(12, {RuleNode(3)}), &state_).value, 0);
  for (uint32_t id : {1u, 2u, 3u}) EXPECT_EQ(MarkOf(id), kRuleEvaluated) << id;
}

TEST_F(ReferenceTest, SelfReferenceYieldsZeroAndIsNotMemoised) {
  ContainerSource source;
  source.rules = {
      testing::Rule(1, "self", CountedNode(OP_ADD, {RuleNode(1), IntNode(2)})),
      testing::Rule(2, "A", CountedNode(OP_ADD, {RuleNode(3), IntNode(1)})),
      testing::Rule(3, "B", CountedNode(OP_ADD, {RuleNode(2), IntNode(10)})),
  };
  Load(source);
  // Inside its own evaluation rule 1 sees itself as under way and takes 0, giving 0 + 2 = 2, which
  // is stored once the outer evaluation ends.
  EXPECT_EQ(ValueOf(1), 2);
  EXPECT_EQ(StoredValueOf(1), 2);
  // A -> B -> A: B sees A under evaluation, takes 0 for it and keeps 10; A
  // then gets its own value from B.
  EXPECT_EQ(ValueOf(2), 11);
  // B's 10 is stored even though it was computed while A was under way.
  EXPECT_EQ(StoredValueOf(3), 10);
  for (uint32_t id : {1u, 2u, 3u}) EXPECT_EQ(MarkOf(id), kRuleEvaluated) << id;
}

// n nested OP_ADD nodes of one child each around OP_INT 1: the leaf lies at
// depth n + 1.
TEST(Evaluator, DepthLimit) {
  // n one-child ADD headers of 5 bytes each plus the 8-byte leaf: the end is (limit - 1) * 5 + 8.
  const NodeResult atLimit = Evaluate(NestedAdds(kMaxEvaluationDepth - 1));
  EXPECT_EQ(atLimit.value, 1);
  EXPECT_EQ(atLimit.end, static_cast<int>((kMaxEvaluationDepth - 1) * 5 + 8));
  // One deeper: the leaf is unreadable, so the innermost node ends after its
  // header and every node folds a 0.
  const NodeResult beyond = Evaluate(NestedAdds(kMaxEvaluationDepth));
  EXPECT_EQ(beyond.value, 0);
  EXPECT_EQ(beyond.end, static_cast<int>(kMaxEvaluationDepth * 5));
}

TEST(Evaluator, AMillionNestedNodesEnd) {
  // The walk stops at the limit without reading the rest, so a million levels end exactly where a
  // chain one past the limit ends.
  const NodeResult result = Evaluate(NestedAdds(1'000'000));
  EXPECT_EQ(result.value, 0);
  EXPECT_EQ(result.end, static_cast<int>(kMaxEvaluationDepth * 5));
}

TEST_F(ReferenceTest, RuleChainsDeeperThanTheLimit) {
  // Rule i refers to rule i + 1; the last one is the constant 1. Each rule
  // adds one level.
  const uint32_t chain = kMaxEvaluationDepth + 10;
  ContainerSource source;
  for (uint32_t id = 0; id < chain; ++id) {
    source.rules.push_back(testing::Rule(id, "r", id + 1 < chain ? RuleNode(id + 1) : IntNode(1)));
  }
  Load(source);
  // From rule 0 the chain is cut at the limit: the rule that would start
  // beyond it is not entered and stays unevaluated.
  EXPECT_EQ(ValueOf(0), 0);
  // Rules 0 to limit-1 each take one level and are evaluated; rule `limit` would start beyond the
  // limit and is never entered.
  EXPECT_EQ(MarkOf(kMaxEvaluationDepth - 1), kRuleEvaluated);
  EXPECT_EQ(MarkOf(kMaxEvaluationDepth), kRuleNotEvaluated);
  // From there on the rest of the chain fits.
  EXPECT_EQ(ValueOf(kMaxEvaluationDepth), 1);
}

// Bytecode made of random pieces: whole and broken nodes, counted headers with
// any opcode and count, references to present and absent ids, stray bytes.
Bytes RandomCode(std::mt19937& random, uint32_t ruleCount) {
  Bytes code;
  // Between 0 and 23 pieces, so empty code occurs too.
  const uint32_t pieces = random() % 24;
  for (uint32_t i = 0; i < pieces; ++i) {
    Bytes piece;
    switch (random() % 8) {
      case 0:
        piece = IntNode(static_cast<int32_t>(random()));
        break;
      case 1:
        piece = BoolNode(static_cast<uint8_t>(random()));
        break;
      case 2:
        piece = FloatNode(std::bit_cast<float>(static_cast<uint32_t>(random())));
        break;
      case 3:
        piece = DoubleNode(std::bit_cast<double>(static_cast<uint64_t>(random()) << 32 | random()));
        break;
      case 4:
        // Ids range up to ruleCount + 1, so some references name rules that do not exist.
        piece = RuleNode(random() % (ruleCount + 2));
        break;
      case 5:
        // Ids 0 to 3, of which only 0 and 2 exist in the catalogue built by the caller.
        piece = SigNode(random() % 4);
        break;
      case 6:
        // Opcodes range from -4 to 51. Counts are mostly 0 to 3, but one time in sixteen any byte
        // value is used, so the child loop often runs past the code.
        piece = CountedHeader(static_cast<int32_t>(random() % 56) - 4,
                              static_cast<uint8_t>(random() % 16 == 0 ? random() : random() % 4));
        break;
      default:
        piece.resize(1 + random() % 3);
        for (uint8_t& byte : piece) byte = static_cast<uint8_t>(random());
        break;
    }
    // One piece in eight is cut to a random length, anywhere from empty to whole.
    if (random() % 8 == 0) piece.resize(random() % (piece.size() + 1));
    code.insert(code.end(), piece.begin(), piece.end());
  }
  return code;
}

TEST_F(ReferenceTest, RandomBytecodeAlwaysYieldsAValue) {
  // Every rule's code is copied to a buffer of its exact size, so the asan
  // build catches any read beyond it. Rules refer to one another at random,
  // cycles included; every evaluation must end and leave its rule evaluated.
  std::mt19937 random(20240301);
  constexpr uint32_t kRules = 12;
  for (int round = 0; round < 300; ++round) {
    ContainerSource source;
    source.signatures = {testing::Signature(0, "a"), testing::Signature(2, "b")};
    for (uint32_t id = 0; id < kRules; ++id) {
      source.rules.push_back(testing::Rule(id, "r", RandomCode(random, kRules)));
    }
    Load(source);
    // Found signatures are drawn afresh for each round, after Load has cleared the hit array.
    for (uint8_t& hit : hits_) hit = static_cast<uint8_t>(random() % 2);
    for (uint32_t id = 0; id < kRules; ++id) {
      ValueOf(id);
      EXPECT_EQ(MarkOf(id), kRuleEvaluated) << "round " << round << ", rule " << id;
    }
  }
}

}  // namespace
}  // namespace vorbask
