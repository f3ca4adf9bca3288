// The rule bytecode as a tree: writing nodes, reading well-formed code back
// into a tree, and listing the references of any code, well-formed or not.
#ifndef VORBASK_LANG_BYTECODE_H_
#define VORBASK_LANG_BYTECODE_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "rules/opcodes.h"

namespace vorbask::lang {

using ByteString = std::vector<uint8_t>;

using vorbask::NodeShape;
using vorbask::ShapeOf;

// One node. Constants keep their stored bits, so that writing a node back
// gives the very bytes it was read from.
struct Node {
  int32_t opcode = 0;
  uint32_t bits32 = 0;  // OP_INT value, OP_FLOAT bits, OP_BOOL byte, reference id
  uint64_t bits64 = 0;  // OP_DOUBLE bits
  std::vector<Node> children;
};

// Appenders for each node shape; a counted node's children follow it.
void AppendInt(ByteString& out, int32_t value);
void AppendBool(ByteString& out, uint8_t byte);
void AppendFloat(ByteString& out, uint32_t bits);
void AppendDouble(ByteString& out, uint64_t bits);
void AppendReference(ByteString& out, int32_t opcode, uint32_t id);
void AppendCountedHeader(ByteString& out, int32_t opcode, uint8_t count);

// The bytes of a node tree.
ByteString EncodeNode(const Node& node);

// Deepest tree that DecodeNode reads (the source language must be able to
// write back whatever is read).
inline constexpr int kMaxDecodedDepth = 200;

// Reads one node from the start of code. The code is well-formed when every
// node is complete and every counted node has exactly `count` complete
// children, nested at most kMaxDecodedDepth deep; nullopt otherwise. *end
// receives the number of bytes the node spans (bytes after it are a tail).
std::optional<Node> DecodeNode(std::span<const uint8_t> code, size_t* end);

// Calls visit(opcode, id) for every reference node (OP_SIG, OP_RULE) that the
// evaluator would reach in code, reading it the way the evaluator does:
// a counted node stops at its first unreadable child.
void ForEachReference(std::span<const uint8_t> code,
                      const std::function<void(int32_t opcode, uint32_t id)>& visit);

}  // namespace vorbask::lang

#endif  // VORBASK_LANG_BYTECODE_H_
