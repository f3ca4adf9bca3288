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
// its opcode's row (kOpcodeTable, which says how every opcode folds its
// children) and two doubles, and nothing is allocated. Rule references go through the memo
// in ruleEvaluated/ruleValues, so each rule's code runs at most once per pass
// and the total work is linear in the size of the evaluated code.
#include "rules/evaluator.h"

#include <bit>
#include <climits>
#include <cmath>

#include "base/assertion.h"
#include "library/format.h"
#include "rules/opcodes.h"

namespace vorbask {
namespace {

bool IsTrue(double value) { return std::fabs(value) >= kTruthThreshold; }  // NaN: false
double Flag(bool value) { return value ? 1.0 : 0.0; }
// Divisors too close to zero are replaced by 1; a NaN is kept.
double GuardedDivisor(double value) { return std::fabs(value) < kTruthThreshold ? 1.0 : value; }

double ConstantValue(int32_t opcode, const uint8_t* operand) {
  switch (opcode) {
    case OP_INT:
      return static_cast<int32_t>(ReadLe32(operand));
    case OP_BOOL:
      return Flag(operand[0] != 0);
    case OP_FLOAT:
      return std::bit_cast<float>(ReadLe32(operand));
    default:
      VORBASK_ASSERT(opcode == OP_DOUBLE);
      return std::bit_cast<double>(static_cast<uint64_t>(ReadLe32(operand + 4)) << 32 |
                                   ReadLe32(operand));
  }
}

// The running value of a counted node, and how its opcode's row in
// kOpcodeTable folds the children.
struct Fold {
  ChildFold fold;
  FoldEnd end;
  double acc;
  double second;  // comparisons: the second operand
};

Fold StartFold(const OpcodeRow& row) { return {row.fold, row.end, row.start, kValueFloor}; }

void FoldChild(Fold& fold, uint32_t child, double v) {
  const bool first = child == 0;
  double& acc = fold.acc;
  switch (fold.fold) {
    case ChildFold::kAdd:
      acc += v;
      break;
    case ChildFold::kSubtract:
      acc = first ? v : acc - v;
      break;
    case ChildFold::kMultiply:
      acc *= v;
      break;
    case ChildFold::kDivide:
      acc = first ? v : acc / GuardedDivisor(v);
      break;
    case ChildFold::kPower:
      acc = first ? v : std::pow(acc, v);
      break;
    case ChildFold::kRoot:
      acc = first ? v : std::pow(acc, 1.0 / GuardedDivisor(v));
      break;
    case ChildFold::kAnd:
      acc = Flag(acc != 0.0 && IsTrue(v));
      break;
    case ChildFold::kOr:
      acc = Flag(acc != 0.0 || IsTrue(v));
      break;
    case ChildFold::kNotOfFirst:
      if (first) acc = Flag(!IsTrue(v));
      break;
    case ChildFold::kXor:
      acc = Flag((acc != 0.0) != IsTrue(v));
      break;
    case ChildFold::kMax:
      if (acc < v) acc = v;
      break;
    case ChildFold::kMin:
      if (acc > v) acc = v;
      break;
    case ChildFold::kOperands:
      if (first) {
        acc = v;
      } else if (child == 1) {
        fold.second = v;
      }
      break;
    case ChildFold::kDrop:
      break;
  }
}

// The node's value once its count children are folded in. Every comparison
// is false when either operand is a NaN, and with no children (there is no
// first operand to compare).
double FoldResult(const Fold& fold, uint32_t count) {
  const double a = fold.acc;
  const double b = fold.second;
  const bool compared = count != 0;
  switch (fold.end) {
    case FoldEnd::kRunningValue:
      return a;
    case FoldEnd::kGreater:
      return Flag(compared && a > b);
    case FoldEnd::kGreaterEqual:
      return Flag(compared && a >= b);
    case FoldEnd::kEqual:
      return Flag(compared && std::fabs(a - b) < kTruthThreshold);
    case FoldEnd::kLessEqual:
      return Flag(compared && a <= b);
    case FoldEnd::kLess:
      return Flag(compared && a < b);
    case FoldEnd::kZero:
      break;
  }
  return 0.0;
}

// The resolved references of the rule being walked, taken in order.
class ReferenceCursor {
 public:
  ReferenceCursor() = default;
  ReferenceCursor(const EvaluationState* state, int32_t rule) {
    if (state->resolved == nullptr) return;
    VORBASK_ASSERT(state->resolved->first[rule] <= state->resolved->first[rule + 1]);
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
  VORBASK_ASSERT(index < 0 || static_cast<size_t>(index) < state->library->signatures.size());
  return index < 0 ? 0.0 : state->signatureHits[index];
}

// The rule's value for this pass, its top-level node lying at `depth`.
double RuleValueAt(EvaluationState* state, int32_t index, uint32_t depth) {
  VORBASK_ASSERT(index >= 0 && static_cast<size_t>(index) < state->library->rules.size());
  uint8_t& mark = state->ruleEvaluated[index];
  if (mark == kRuleEvaluated) return state->ruleValues[index];
  // A rule already under evaluation refers back to itself; a rule too deep
  // to enter is left for a shallower reference. Neither stores a value.
  if (mark == kRuleInProgress || depth > kMaxEvaluationDepth) return 0.0;
  mark = kRuleInProgress;
  if (state->log != nullptr) state->log->Push(index);
  const RuleRecord& rule = state->library->rules[static_cast<size_t>(index)];
  ReferenceCursor references(state, index);
  const double value =
      Evaluate(state, state->library->Code(rule), rule.codeLength, nullptr, depth, &references);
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

double EvaluateCounted(EvaluationState* state, const OpcodeRow& row, const uint8_t* code,
                       uint32_t length, const uint8_t** end, uint32_t depth,
                       ReferenceCursor* references) {
  VORBASK_ASSERT(depth <= kMaxEvaluationDepth);  // Evaluate stops deeper nodes
  if (length < kCountedNodeHeaderSize) return 0.0;
  const uint32_t count = code[kOpcodeSize];
  const uint8_t* const rangeEnd = code + length;
  const uint8_t* cursor = code + kCountedNodeHeaderSize;
  Fold fold = StartFold(row);
  for (uint32_t child = 0; child < count; ++child) {
    const uint8_t* const childStart = cursor;
    const double value = Evaluate(state, cursor, static_cast<uint32_t>(rangeEnd - cursor), &cursor,
                                  depth + 1, references);
    // A child ends inside the range it was given, or reports no end.
    VORBASK_ASSERT(cursor >= childStart && cursor <= rangeEnd);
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
  const OpcodeRow& row = OpcodeRowOf(opcode);
  if (row.shape == NodeShape::kCounted) {
    return EvaluateCounted(state, row, code, length, end, depth, references);
  }
  const uint32_t size = row.bytesNeeded;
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
