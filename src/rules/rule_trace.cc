#include "rules/rule_trace.h"

#include "library/format.h"
#include "rules/opcodes.h"

namespace vorbask {
namespace {

TraceShape TraceShapeOf(int32_t opcode) {
  switch (ShapeOf(opcode)) {
    case NodeShape::kConstant:
      return TraceShape::kConstant;
    case NodeShape::kReference:
      return TraceShape::kReference;
    case NodeShape::kCounted:
      break;
  }
  return TraceShape::kCounted;
}

class Tracer {
 public:
  Tracer(EvaluationState* state, const uint8_t* code, uint32_t maxDepth, const TraceVisitor& visit)
      : state_(state), code_(code), maxDepth_(maxDepth), visit_(visit) {}

  // Visits the node at `node` (length bytes up to the end of its range) and
  // its children; yields the node's end, or null when it is unreadable.
  const uint8_t* Visit(const uint8_t* node, uint32_t length, uint32_t depth) {
    const uint8_t* end = nullptr;
    TraceNode trace;
    trace.depth = depth;
    trace.offset = static_cast<uint32_t>(node - code_);
    trace.value = EvaluateNode(state_, node, length, &end);
    if (length >= kOpcodeSize) trace.opcode = static_cast<int32_t>(ReadLe32(node));
    if (end == nullptr) {
      trace.shape = TraceShape::kUnreadable;
      visit_(trace);
      return nullptr;
    }
    trace.shape = TraceShapeOf(trace.opcode);
    if (trace.shape == TraceShape::kReference) trace.operand = ReadLe32(node + kOpcodeSize);
    if (trace.shape != TraceShape::kCounted) {
      visit_(trace);
      return end;
    }
    trace.operand = node[kOpcodeSize];
    trace.childrenHidden = depth >= maxDepth_ && trace.operand > 0;
    visit_(trace);
    if (!trace.childrenHidden) VisitChildren(node, length, depth, trace.operand);
    return end;
  }

 private:
  // The evaluator's child loop: each child gets the bytes up to the end of
  // the parent's range; an unreadable child ends the loop.
  void VisitChildren(const uint8_t* node, uint32_t length, uint32_t depth, uint32_t count) {
    const uint8_t* const rangeEnd = node + length;
    const uint8_t* cursor = node + kCountedNodeHeaderSize;
    for (uint32_t i = 0; i < count; ++i) {
      const uint8_t* next = Visit(cursor, static_cast<uint32_t>(rangeEnd - cursor), depth + 1);
      if (next == nullptr) return;
      cursor = next;
    }
  }

  EvaluationState* state_;
  const uint8_t* code_;
  uint32_t maxDepth_;
  const TraceVisitor& visit_;
};

}  // namespace

void TraceRule(EvaluationState* state, int32_t index, uint32_t maxDepth,
               const TraceVisitor& visit) {
  if (state == nullptr || state->library == nullptr || index < 0 ||
      static_cast<size_t>(index) >= state->library->rules.size()) {
    return;
  }
  const RuleRecord& rule = state->library->rules[static_cast<size_t>(index)];
  const uint8_t* const code = state->library->Code(rule);
  Tracer(state, code, maxDepth, visit).Visit(code, rule.codeLength, 0);
}

}  // namespace vorbask
