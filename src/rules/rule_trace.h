// Shows how the evaluator arrives at a rule's value, for tools that explain
// a scan: visits the nodes of a rule's expression in prefix order, each with
// the value that the evaluator gives it.
//
// Read-only with respect to the evaluation: every value comes from
// EvaluateNode itself, and the walk finds a counted node's children the way
// the evaluator's child loop does, from the ends that EvaluateNode reports
// (a child that reports no end is unreadable and ends the loop). Values of
// rule references come from the memo of the pass that preceded the trace.
#ifndef VORBASK_RULES_RULE_TRACE_H_
#define VORBASK_RULES_RULE_TRACE_H_

#include <cstdint>
#include <functional>

#include "rules/evaluator.h"

namespace vorbask {

enum class TraceShape {
  kConstant,    // OP_INT, OP_BOOL, OP_FLOAT, OP_DOUBLE
  kReference,   // OP_SIG, OP_RULE: operand is the id
  kCounted,     // every other opcode: operand is the count of children
  kUnreadable,  // too few bytes for the node (its value is 0)
};

struct TraceNode {
  uint32_t depth = 0;   // 0 for the rule's top-level node
  uint32_t offset = 0;  // from the start of the rule's code
  TraceShape shape = TraceShape::kUnreadable;
  int32_t opcode = 0;    // 0 when not even the opcode could be read
  uint32_t operand = 0;  // id or count, see TraceShape
  double value = 0;
  // A counted node whose children are not visited: they lie deeper than the
  // trace was asked to go.
  bool childrenHidden = false;
};

using TraceVisitor = std::function<void(const TraceNode&)>;

// Visits the expression of the rule at catalogue index `index` down to
// maxDepth (nodes at depth maxDepth are visited, their children are not).
void TraceRule(EvaluationState* state, int32_t index, uint32_t maxDepth, const TraceVisitor& visit);

}  // namespace vorbask

#endif  // VORBASK_RULES_RULE_TRACE_H_
