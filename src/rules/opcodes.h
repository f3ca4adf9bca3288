// Rule expression bytecode: one node in prefix order. A node is a signed
// 32-bit opcode followed by its operands:
//   constant node   OP_INT (int32), OP_BOOL (1 byte), OP_FLOAT (float32),
//                   OP_DOUBLE (float64)
//   reference node  OP_RULE, OP_SIG: a 32-bit unsigned id
//   counted node    every other opcode: a count byte, then that many children
// Every unlisted opcode is read as a counted node whose value is 0.
#ifndef VORBASK_RULES_OPCODES_H_
#define VORBASK_RULES_OPCODES_H_

#include <cstdint>

namespace vorbask {

inline constexpr int32_t OP_INT = 0;
inline constexpr int32_t OP_BOOL = 1;
inline constexpr int32_t OP_FLOAT = 2;
inline constexpr int32_t OP_DOUBLE = 3;
inline constexpr int32_t OP_ADD = 32;
inline constexpr int32_t OP_SUB = 33;
inline constexpr int32_t OP_MUL = 34;
inline constexpr int32_t OP_DIV = 35;
inline constexpr int32_t OP_POW = 36;
inline constexpr int32_t OP_ROOT = 37;
inline constexpr int32_t OP_AND = 38;
inline constexpr int32_t OP_OR = 39;
inline constexpr int32_t OP_NOT = 40;
inline constexpr int32_t OP_XOR = 41;
inline constexpr int32_t OP_MAX = 42;
inline constexpr int32_t OP_MIN = 43;
inline constexpr int32_t OP_GT = 44;
inline constexpr int32_t OP_GE = 45;
inline constexpr int32_t OP_EQ = 46;
inline constexpr int32_t OP_LE = 47;
inline constexpr int32_t OP_LT = 48;
inline constexpr int32_t OP_RULE = -1;
inline constexpr int32_t OP_SIG = -2;

// Bytes of the opcode that opens every node.
inline constexpr uint32_t kOpcodeSize = 4;
// Bytes of a whole constant or reference node, opcode included.
inline constexpr uint32_t kIntNodeSize = 8;
inline constexpr uint32_t kBoolNodeSize = 5;
inline constexpr uint32_t kFloatNodeSize = 8;
inline constexpr uint32_t kDoubleNodeSize = 12;
inline constexpr uint32_t kReferenceNodeSize = 8;
// Opcode and count byte of a counted node.
inline constexpr uint32_t kCountedNodeHeaderSize = 5;

enum class NodeShape { kConstant, kReference, kCounted };

inline constexpr NodeShape ShapeOf(int32_t opcode) {
  if (opcode >= OP_INT && opcode <= OP_DOUBLE) return NodeShape::kConstant;
  if (opcode == OP_RULE || opcode == OP_SIG) return NodeShape::kReference;
  return NodeShape::kCounted;  // also every unlisted opcode
}

// Bytes a node needs before it can be read: the whole of a constant or
// reference node, the opcode and count byte of a counted node.
inline constexpr uint32_t NodeBytesNeeded(int32_t opcode) {
  switch (opcode) {
    case OP_INT:
      return kIntNodeSize;
    case OP_BOOL:
      return kBoolNodeSize;
    case OP_FLOAT:
      return kFloatNodeSize;
    case OP_DOUBLE:
      return kDoubleNodeSize;
    case OP_RULE:
    case OP_SIG:
      return kReferenceNodeSize;
    default:
      return kCountedNodeHeaderSize;
  }
}

// Thresholds applied to rule values.
inline constexpr double kTruthThreshold = 0.0001;  // truth, divisor guard, == tolerance
inline constexpr double kReportLoopThreshold = 0.001;
inline constexpr double kDetectionThreshold = 0.501;
inline constexpr double kLevelOneThreshold = 0.999;

// The level that a reported rule's value earns: 1 (certain) from
// kLevelOneThreshold, 2 (probable) from kDetectionThreshold, and 0 (no
// detection) below it or for a NaN.
inline constexpr int32_t DetectionLevel(double value) {
  if (!(value >= kDetectionThreshold)) return 0;
  return value >= kLevelOneThreshold ? 1 : 2;
}

}  // namespace vorbask

#endif  // VORBASK_RULES_OPCODES_H_
