// The token sequence, then the evaluator's walk over it without the values:
// a node is read as the evaluator reads it (opcodes.h gives each node's
// size), a counted node's children one after the other until one cannot be
// read. The recursion follows the nesting and stops below
// kMaxEvaluationDepth, as the evaluator's does.
#include "rules/code_walk.h"

#include "base/assertion.h"
#include "library/format.h"
#include "rules/evaluator.h"
#include "rules/opcodes.h"

namespace vorbask {
namespace {

// The size of the token at code (length bytes left), or 0 when it cannot be
// read.
uint32_t TokenSize(const uint8_t* code, uint32_t length) {
  if (code == nullptr || length < kOpcodeSize) return 0;
  const int32_t opcode = static_cast<int32_t>(ReadLe32(code));
  const uint32_t size =
      ShapeOf(opcode) == NodeShape::kCounted ? kCountedNodeHeaderSize : NodeBytesNeeded(opcode);
  return length < size ? 0 : size;
}

void ListReferences(const uint8_t* code, uint32_t length, CodeShape* shape) {
  for (uint32_t at = 0; at < length;) {
    const uint32_t size = TokenSize(code + at, length - at);
    if (size == 0) return;
    const int32_t opcode = static_cast<int32_t>(ReadLe32(code + at));
    if (ShapeOf(opcode) == NodeShape::kReference) {
      shape->references.push_back({opcode == OP_RULE, ReadLe32(code + at + kOpcodeSize), 0});
    }
    at += size;
  }
}

// The node's end, or null when it cannot be read.
const uint8_t* WalkNode(const uint8_t* code, uint32_t length, uint32_t depth, CodeShape* shape) {
  const uint32_t size = TokenSize(code, length);
  if (size == 0) return nullptr;
  if (depth > kMaxEvaluationDepth) {
    shape->cut = true;
    return nullptr;
  }
  if (depth > shape->deepest) shape->deepest = depth;
  const int32_t opcode = static_cast<int32_t>(ReadLe32(code));
  switch (ShapeOf(opcode)) {
    case NodeShape::kConstant:
      return code + size;
    case NodeShape::kReference:
      VORBASK_ASSERT(shape->walked <
                     shape->references.size());  // a walk reads a prefix of the tokens
      shape->references[shape->walked++].depth = depth;
      return code + size;
    case NodeShape::kCounted:
      break;
  }
  const uint32_t count = code[kOpcodeSize];
  const uint8_t* const rangeEnd = code + length;
  const uint8_t* cursor = code + size;
  for (uint32_t child = 0; child < count; ++child) {
    const uint8_t* const next =
        WalkNode(cursor, static_cast<uint32_t>(rangeEnd - cursor), depth + 1, shape);
    if (next == nullptr) break;
    cursor = next;
  }
  return cursor;
}

}  // namespace

void WalkCode(const uint8_t* code, uint32_t length, CodeShape* shape) {
  shape->references.clear();
  shape->walked = 0;
  shape->deepest = 0;
  shape->cut = false;
  ListReferences(code, length, shape);
  WalkNode(code, length, 1, shape);
}

}  // namespace vorbask
