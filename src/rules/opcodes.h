// Rule expression bytecode: one node in prefix order. A node is a signed
// 32-bit opcode followed by its operands:
//   constant node   OP_INT (int32), OP_BOOL (1 byte), OP_FLOAT (float32),
//                   OP_DOUBLE (float64)
//   reference node  OP_RULE, OP_SIG: a 32-bit unsigned id
//   counted node    every other opcode: a count byte, then that many children
// Every unlisted opcode is read as a counted node whose value is 0.
// kOpcodeTable holds what each opcode means; a new opcode is one row there.
#ifndef VORBASK_RULES_OPCODES_H_
#define VORBASK_RULES_OPCODES_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>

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

enum class NodeShape : uint8_t { kConstant, kReference, kCounted };

// How a counted node's running value takes in each child's value v.
enum class ChildFold : uint8_t {
  kAdd,         // acc + v
  kSubtract,    // the first child, then acc - v
  kMultiply,    // acc * v
  kDivide,      // the first child, then acc / v (a divisor near 0 reads 1)
  kPower,       // the first child, then acc ^ v
  kRoot,        // the first child, then acc ^ (1 / v) (v near 0 reads 1)
  kAnd,         // acc and v, as 1 or 0
  kOr,          // acc or v, as 1 or 0
  kNotOfFirst,  // not the first child, as 1 or 0; the rest are dropped
  kXor,         // acc xor v, as 1 or 0
  kMax,         // the larger of acc and v (a NaN is skipped)
  kMin,         // the smaller of acc and v (a NaN is skipped)
  kOperands,    // the first two children are kept as the operands
  kDrop,        // the children's values are dropped
};

// What a counted node yields once its children are folded in.
enum class FoldEnd : uint8_t {
  kRunningValue,
  // The first operand against the second (kValueFloor when there is only
  // one); with no children the node is false.
  kGreater,
  kGreaterEqual,
  kEqual,  // within kTruthThreshold
  kLessEqual,
  kLess,
  kZero,
};

// A max starts from kValueFloor, so it never yields less; a min from
// kValueCeiling. A comparison with one child compares it with kValueFloor.
inline constexpr double kValueFloor = -1e38;
inline constexpr double kValueCeiling = 1e38;

// Everything the readers of the bytecode need to know of one opcode. A new
// opcode is one row here (and, to be written in the rule language, one in
// the language's vocabulary).
struct OpcodeRow {
  int32_t opcode;
  NodeShape shape;
  // Bytes the node needs before it can be read: the whole of a constant or
  // reference node, the opcode and count byte of a counted node.
  uint32_t bytesNeeded;
  // Counted nodes: the running value before the first child, how each child
  // folds in, and the result.
  double start;
  ChildFold fold;
  FoldEnd end;
};

inline constexpr OpcodeRow kOpcodeTable[] = {
    {OP_SIG, NodeShape::kReference, kReferenceNodeSize, 0.0, ChildFold::kDrop, FoldEnd::kZero},
    {OP_RULE, NodeShape::kReference, kReferenceNodeSize, 0.0, ChildFold::kDrop, FoldEnd::kZero},
    {OP_INT, NodeShape::kConstant, kIntNodeSize, 0.0, ChildFold::kDrop, FoldEnd::kZero},
    {OP_BOOL, NodeShape::kConstant, kBoolNodeSize, 0.0, ChildFold::kDrop, FoldEnd::kZero},
    {OP_FLOAT, NodeShape::kConstant, kFloatNodeSize, 0.0, ChildFold::kDrop, FoldEnd::kZero},
    {OP_DOUBLE, NodeShape::kConstant, kDoubleNodeSize, 0.0, ChildFold::kDrop, FoldEnd::kZero},
    {OP_ADD, NodeShape::kCounted, kCountedNodeHeaderSize, 0.0, ChildFold::kAdd,
     FoldEnd::kRunningValue},
    {OP_SUB, NodeShape::kCounted, kCountedNodeHeaderSize, 0.0, ChildFold::kSubtract,
     FoldEnd::kRunningValue},
    {OP_MUL, NodeShape::kCounted, kCountedNodeHeaderSize, 1.0, ChildFold::kMultiply,
     FoldEnd::kRunningValue},
    {OP_DIV, NodeShape::kCounted, kCountedNodeHeaderSize, 0.0, ChildFold::kDivide,
     FoldEnd::kRunningValue},
    {OP_POW, NodeShape::kCounted, kCountedNodeHeaderSize, 0.0, ChildFold::kPower,
     FoldEnd::kRunningValue},
    {OP_ROOT, NodeShape::kCounted, kCountedNodeHeaderSize, 0.0, ChildFold::kRoot,
     FoldEnd::kRunningValue},
    {OP_AND, NodeShape::kCounted, kCountedNodeHeaderSize, 1.0, ChildFold::kAnd,
     FoldEnd::kRunningValue},
    {OP_OR, NodeShape::kCounted, kCountedNodeHeaderSize, 0.0, ChildFold::kOr,
     FoldEnd::kRunningValue},
    {OP_NOT, NodeShape::kCounted, kCountedNodeHeaderSize, 1.0, ChildFold::kNotOfFirst,
     FoldEnd::kRunningValue},
    {OP_XOR, NodeShape::kCounted, kCountedNodeHeaderSize, 0.0, ChildFold::kXor,
     FoldEnd::kRunningValue},
    {OP_MAX, NodeShape::kCounted, kCountedNodeHeaderSize, kValueFloor, ChildFold::kMax,
     FoldEnd::kRunningValue},
    {OP_MIN, NodeShape::kCounted, kCountedNodeHeaderSize, kValueCeiling, ChildFold::kMin,
     FoldEnd::kRunningValue},
    {OP_GT, NodeShape::kCounted, kCountedNodeHeaderSize, 0.0, ChildFold::kOperands,
     FoldEnd::kGreater},
    {OP_GE, NodeShape::kCounted, kCountedNodeHeaderSize, 0.0, ChildFold::kOperands,
     FoldEnd::kGreaterEqual},
    {OP_EQ, NodeShape::kCounted, kCountedNodeHeaderSize, 0.0, ChildFold::kOperands,
     FoldEnd::kEqual},
    {OP_LE, NodeShape::kCounted, kCountedNodeHeaderSize, 0.0, ChildFold::kOperands,
     FoldEnd::kLessEqual},
    {OP_LT, NodeShape::kCounted, kCountedNodeHeaderSize, 0.0, ChildFold::kOperands, FoldEnd::kLess},
};

// Every opcode the table does not list: a counted node whose value is 0.
inline constexpr OpcodeRow kUnlistedOpcodeRow = {0,   NodeShape::kCounted, kCountedNodeHeaderSize,
                                                 0.0, ChildFold::kDrop,    FoldEnd::kZero};

namespace opcode_table_detail {

inline constexpr int32_t kLowest = [] {
  int32_t lowest = kOpcodeTable[0].opcode;
  for (const OpcodeRow& row : kOpcodeTable) lowest = row.opcode < lowest ? row.opcode : lowest;
  return lowest;
}();
inline constexpr int32_t kHighest = [] {
  int32_t highest = kOpcodeTable[0].opcode;
  for (const OpcodeRow& row : kOpcodeTable) highest = row.opcode > highest ? row.opcode : highest;
  return highest;
}();
inline constexpr uint32_t kSlotCount = static_cast<uint32_t>(kHighest - kLowest) + 1;

inline constexpr bool EachOpcodeListedOnce() {
  for (size_t i = 0; i < std::size(kOpcodeTable); ++i) {
    for (size_t j = i + 1; j < std::size(kOpcodeTable); ++j) {
      if (kOpcodeTable[i].opcode == kOpcodeTable[j].opcode) return false;
    }
  }
  return true;
}
static_assert(EachOpcodeListedOnce(), "an opcode is listed twice in kOpcodeTable");

// The row of each opcode from kLowest to kHighest, unlisted ones included,
// so that a lookup is one index (the evaluator makes one per node).
inline constexpr std::array<OpcodeRow, kSlotCount> kRowsByOpcode = [] {
  std::array<OpcodeRow, kSlotCount> rows{};
  for (size_t slot = 0; slot < kSlotCount; ++slot) {
    rows[slot] = kUnlistedOpcodeRow;
    rows[slot].opcode = kLowest + static_cast<int32_t>(slot);
  }
  for (const OpcodeRow& row : kOpcodeTable) rows[static_cast<size_t>(row.opcode - kLowest)] = row;
  return rows;
}();

}  // namespace opcode_table_detail

// The row of any opcode, listed or not.
inline constexpr const OpcodeRow& OpcodeRowOf(int32_t opcode) {
  using namespace opcode_table_detail;
  // Unsigned, so that an opcode below kLowest lands far above kSlotCount.
  const uint32_t slot = static_cast<uint32_t>(opcode) - static_cast<uint32_t>(kLowest);
  return slot < kSlotCount ? kRowsByOpcode[slot] : kUnlistedOpcodeRow;
}

// Whether kOpcodeTable lists the opcode.
inline constexpr bool IsListedOpcode(int32_t opcode) {
  for (const OpcodeRow& row : kOpcodeTable) {
    if (row.opcode == opcode) return true;
  }
  return false;
}

inline constexpr NodeShape ShapeOf(int32_t opcode) { return OpcodeRowOf(opcode).shape; }

// Whether an opcode is read as a counted node: every opcode but the
// constants and the references, listed or not.
inline constexpr bool IsCountedOpcode(int32_t opcode) {
  return ShapeOf(opcode) == NodeShape::kCounted;
}

// Bytes a node needs before it can be read: the whole of a constant or
// reference node, the opcode and count byte of a counted node.
inline constexpr uint32_t NodeBytesNeeded(int32_t opcode) {
  return OpcodeRowOf(opcode).bytesNeeded;
}

// A value is true, and a rule fires, above this; a divisor closer to 0 reads
// 1; two values closer than this are equal. (The thresholds of reporting are
// in detections.h.)
inline constexpr double kTruthThreshold = 0.0001;

}  // namespace vorbask

#endif  // VORBASK_RULES_OPCODES_H_
