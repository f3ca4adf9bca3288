// Rule expression evaluator.
//
// A rule's bytecode is a tree of nodes in prefix order (see opcodes.h). The
// evaluator walks it in one forward pass where it lies in the loaded library:
// Evaluate reads a node's opcode and either yields a constant, resolves a
// signature or rule id through the catalogue, or runs the child loop of a
// counted node, folding each child's value into a running value as the node's
// opcode prescribes. A counted node has no length field, so its end is only
// known once its children have been walked; every call therefore reports where
// its node ended, and the parent's cursor moves there. A node that cannot be
// read (too few bytes, or nested beyond kMaxEvaluationDepth) reports no end:
// its value 0 is folded in and the parent's loop stops, which ends the walk
// without ever reading past the range the caller handed in.
//
// A reference node's id is taken from the rule's resolved references when the
// state has them: a cursor moves through them as the walk meets reference
// nodes, so no catalogue search is made; past their end (or without them)
// the id is looked up.
//
// Recursion follows the nesting, which is why the depth is bounded (see
// evaluator.h). The frames are kept small: the counted node's running state is
// two doubles, and nothing is allocated. Rule references go through the memo
// in ruleEvaluated/ruleValues, so each rule's code runs at most once per pass
// and the total work is linear in the size of the evaluated code.
#include "rules/evaluator.h"

#include <bit>
#include <climits>
#include <cmath>

#include "library/format.h"
#include "rules/opcodes.h"

namespace vorbask {
namespace {

constexpr double kMaxStartingValue = -1e38;
constexpr double kMinStartingValue = 1e38;

bool IsTrue(double value) { return std::fabs(value) >= kTruthThreshold; }  // NaN: false
double Flag(bool value) { return value ? 1.0 : 0.0; }
// Divisors too close to zero are replaced by 1; a NaN is kept.
double GuardedDivisor(double value) { return std::fabs(value) < kTruthThreshold ? 1.0 : value; }
bool IsComparison(int32_t opcode) { return opcode >= OP_GT && opcode <= OP_LT; }

double ConstantValue(int32_t opcode, const uint8_t* operand) {
  switch (opcode) {
    case OP_INT:
      return static_cast<int32_t>(ReadLe32(operand));
    case OP_BOOL:
      return Flag(operand[0] != 0);
    case OP_FLOAT:
      return std::bit_cast<float>(ReadLe32(operand));
    default:
      return std::bit_cast<double>(static_cast<uint64_t>(ReadLe32(operand + 4)) << 32 |
                                   ReadLe32(operand));
  }
}

// The running value of a counted node.
struct Fold {
  int32_t opcode;
  double acc;
  double second;  // comparisons: the second operand
};

Fold StartFold(int32_t opcode) {
  switch (opcode) {
    case OP_MUL:
    case OP_AND:
    case OP_NOT:
      return {opcode, 1.0, 0.0};
    case OP_MAX:
      return {opcode, kMaxStartingValue, 0.0};
    case OP_MIN:
      return {opcode, kMinStartingValue, 0.0};
    default:
      return {opcode, 0.0, kMaxStartingValue};
  }
}

void FoldChild(Fold& fold, uint32_t child, double v) {
  const bool first = child == 0;
  double& acc = fold.acc;
  switch (fold.opcode) {
    case OP_ADD:
      acc += v;
      break;
    case OP_SUB:
      acc = first ? v : acc - v;
      break;
    case OP_MUL:
      acc *= v;
      break;
    case OP_DIV:
      acc = first ? v : acc / GuardedDivisor(v);
      break;
    case OP_POW:
      acc = first ? v : std::pow(acc, v);
      break;
    case OP_ROOT:
      acc = first ? v : std::pow(acc, 1.0 / GuardedDivisor(v));
      break;
    case OP_AND:
      acc = Flag(acc != 0.0 && IsTrue(v));
      break;
    case OP_OR:
      acc = Flag(acc != 0.0 || IsTrue(v));
      break;
    case OP_NOT:
      if (first) acc = Flag(!IsTrue(v));
      break;
    case OP_XOR:
      acc = Flag((acc != 0.0) != IsTrue(v));
      break;
    case OP_MAX:
      if (acc < v) acc = v;
      break;
    case OP_MIN:
      if (acc > v) acc = v;
      break;
    default:
      if (IsComparison(fold.opcode)) {
        if (first) {
          acc = v;
        } else if (child == 1) {
          fold.second = v;
        }
      }
      break;  // unlisted opcodes: the children's values are dropped
  }
}

// A: the first child; B: the second, or -1e38 with one child. Every test is
// false when either is a NaN.
double Compare(int32_t opcode, double a, double b) {
  switch (opcode) {
    case OP_GT:
      return Flag(a > b);
    case OP_GE:
      return Flag(a >= b);
    case OP_EQ:
      return Flag(std::fabs(a - b) < kTruthThreshold);
    case OP_LE:
      return Flag(a <= b);
    default:
      return Flag(a < b);
  }
}

double FoldResult(const Fold& fold, uint32_t count) {
  if (IsComparison(fold.opcode)) {
    // With no children there is no first operand to compare: the node is
    // simply false.
    return count == 0 ? 0.0 : Compare(fold.opcode, fold.acc, fold.second);
  }
  if (fold.opcode >= OP_ADD && fold.opcode <= OP_MIN) return fold.acc;
  return 0.0;  // unlisted opcode
}

// The resolved references of the rule being walked, taken in order.
class ReferenceCursor {
 public:
  ReferenceCursor() = default;
  ReferenceCursor(const EvaluationState* state, int32_t rule) {
    if (state->resolved == nullptr) return;
    next_ = state->resolved->index + state->resolved->first[rule];
    end_ = state->resolved->index + state->resolved->first[rule + 1];
  }
  // The next reference's catalogue index, or kLookUp when there is none.
  int32_t Next() { return next_ != end_ ? *next_++ : kLookUp; }

  static constexpr int32_t kLookUp = INT32_MIN;

 private:
  const int32_t* next_ = nullptr;
  const int32_t* end_ = nullptr;
};

double Evaluate(EvaluationState* state, const uint8_t* code, uint32_t length, const uint8_t** end,
                uint32_t depth, ReferenceCursor* references);

double SignatureValue(const EvaluationState* state, uint32_t id, int32_t resolved) {
  if (state == nullptr || state->library == nullptr || state->signatureHits == nullptr) return 0.0;
  const int32_t index = resolved != ReferenceCursor::kLookUp
                            ? resolved
                            : SignatureLibraryFindSignature(state->library, id);
  return index < 0 ? 0.0 : state->signatureHits[index];
}

// The rule's value for this pass, its top-level node lying at `depth`.
double RuleValueAt(EvaluationState* state, int32_t index, uint32_t depth) {
  uint8_t& mark = state->ruleEvaluated[index];
  if (mark == kRuleEvaluated) return state->ruleValues[index];
  // A rule already under evaluation refers back to itself; a rule too deep
  // to enter is left for a shallower reference. Neither stores a value.
  if (mark == kRuleInProgress || depth > kMaxEvaluationDepth) return 0.0;
  mark = kRuleInProgress;
  if (state->log != nullptr) state->log->rules[state->log->count++] = index;
  const RuleRecord& rule = state->library->rules[static_cast<size_t>(index)];
  ReferenceCursor references(state, index);
  const double value =
      Evaluate(state, rule.code.get(), rule.codeLength, nullptr, depth, &references);
  state->ruleValues[index] = value;
  mark = kRuleEvaluated;
  return value;
}

bool HasRuleState(const EvaluationState* state) {
  return state != nullptr && state->library != nullptr && state->ruleValues != nullptr &&
         state->ruleEvaluated != nullptr;
}

double RuleReferenceValue(EvaluationState* state, uint32_t id, int32_t resolved, uint32_t depth) {
  if (!HasRuleState(state)) return 0.0;
  const int32_t index = resolved != ReferenceCursor::kLookUp
                            ? resolved
                            : SignatureLibraryFindRule(state->library, id);
  return index < 0 ? 0.0 : RuleValueAt(state, index, depth + 1);
}

double EvaluateCounted(EvaluationState* state, const uint8_t* code, uint32_t length,
                       const uint8_t** end, uint32_t depth, ReferenceCursor* references) {
  if (length < kCountedNodeHeaderSize) return 0.0;
  const int32_t opcode = static_cast<int32_t>(ReadLe32(code));
  const uint32_t count = code[kOpcodeSize];
  const uint8_t* const rangeEnd = code + length;
  const uint8_t* cursor = code + kCountedNodeHeaderSize;
  Fold fold = StartFold(opcode);
  for (uint32_t child = 0; child < count; ++child) {
    const uint8_t* const childStart = cursor;
    const double value = Evaluate(state, cursor, static_cast<uint32_t>(rangeEnd - cursor), &cursor,
                                  depth + 1, references);
    FoldChild(fold, child, value);
    if (cursor == childStart) break;  // unreadable child: its 0 is folded in, the loop ends
  }
  if (end != nullptr) *end = cursor;
  return FoldResult(fold, count);
}

double Evaluate(EvaluationState* state, const uint8_t* code, uint32_t length, const uint8_t** end,
                uint32_t depth, ReferenceCursor* references) {
  if (code == nullptr || length < kOpcodeSize || depth > kMaxEvaluationDepth) return 0.0;
  const int32_t opcode = static_cast<int32_t>(ReadLe32(code));
  if (ShapeOf(opcode) == NodeShape::kCounted) {
    return EvaluateCounted(state, code, length, end, depth, references);
  }
  const uint32_t size = NodeBytesNeeded(opcode);
  if (length < size) return 0.0;
  // The end is reported before the id is resolved, so a reference that
  // resolves to nothing still moves the parent's cursor past it.
  if (end != nullptr) *end = code + size;
  const uint8_t* const operand = code + kOpcodeSize;
  if (opcode == OP_SIG) return SignatureValue(state, ReadLe32(operand), references->Next());
  if (opcode == OP_RULE) {
    return RuleReferenceValue(state, ReadLe32(operand), references->Next(), depth);
  }
  return ConstantValue(opcode, operand);
}

}  // namespace

double EvaluateNode(EvaluationState* state, const uint8_t* code, uint32_t length,
                    const uint8_t** end) noexcept {
  ReferenceCursor lookUpEverything;
  return Evaluate(state, code, length, end, 1, &lookUpEverything);
}

double EvaluateRule(EvaluationState* state, int32_t index) noexcept {
  if (!HasRuleState(state) || index < 0 ||
      static_cast<size_t>(index) >= state->library->rules.size()) {
    return 0.0;
  }
  return RuleValueAt(state, index, 1);
}

}  // namespace vorbask
