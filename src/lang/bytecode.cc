/*
 * Encodes and decodes the rule bytecode. Each node starts with a 32-bit opcode. A fixed-size node
 * carries an operand whose size depends on its opcode; a counted node carries a one-byte child
 * count, and its children follow it in order. EncodeNode writes a Node tree through the Append
 * functions. DecodeNode reads one tree strictly with StrictDecoder and reports how many bytes it
 * used. ForEachReference reads the same layout without building a tree and never fails, so it also
 * works on code that DecodeNode rejects.
 */
#include "lang/bytecode.h"

#include "library/format.h"
#include "rules/opcodes.h"

namespace vorbask::lang {
namespace {

// Writes through a four-byte buffer so that the byte order is whatever WriteLe32 produces, the
// same order that ReadLe32 reads back.
void AppendLe32(ByteString& out, uint32_t value) {
  uint8_t bytes[4];
  WriteLe32(bytes, value);
  out.insert(out.end(), bytes, bytes + 4);
}

// Reads from one span with a cursor that only moves forward; each Read consumes one node together
// with its whole subtree.
class StrictDecoder {
 public:
  explicit StrictDecoder(std::span<const uint8_t> code) : code_(code) {}

  // DecodeNode starts at depth 0, and each counted level adds one. After a failure pos_ may
  // already have moved, so position() only has meaning after a successful read.
  std::optional<Node> Read(int depth) {
    if (depth > kMaxDecodedDepth || Left() < 4) return std::nullopt;
    Node node;
    node.opcode = static_cast<int32_t>(ReadLe32(code_.data() + pos_));
    if (ShapeOf(node.opcode) != NodeShape::kCounted) {
      // NodeBytesNeeded counts the opcode too, since the operand is read at pos_ + 4 and pos_ then
      // advances by the full amount.
      if (Left() < NodeBytesNeeded(node.opcode)) return std::nullopt;
      const uint8_t* operand = code_.data() + pos_ + 4;
      if (node.opcode == OP_BOOL) {
        node.bits32 = operand[0];
      } else if (node.opcode == OP_DOUBLE) {
        // The low word comes first. A low word of 0x00000002 and a high word of 0x00000001 give
        // 0x0000000100000002, the same split that AppendDouble writes.
        node.bits64 = ReadLe32(operand) | static_cast<uint64_t>(ReadLe32(operand + 4)) << 32;
      } else {
        node.bits32 = ReadLe32(operand);
      }
      pos_ += NodeBytesNeeded(node.opcode);
      return node;
    }
    if (Left() < kCountedNodeHeaderSize) return std::nullopt;
    // The count is one byte, so a counted node has at most 255 children; a count of 0 gives a node
    // with no children.
    const uint8_t count = code_[pos_ + 4];
    pos_ += kCountedNodeHeaderSize;
    for (uint32_t i = 0; i < count; ++i) {
      std::optional<Node> child = Read(depth + 1);
      // A single incomplete child fails the whole tree, unlike ForEachReference, which just stops.
      if (!child) return std::nullopt;
      node.children.push_back(std::move(*child));
    }
    return node;
  }

  size_t position() const { return pos_; }

 private:
  // Cannot underflow, because every advance of pos_ is checked against Left() before it happens.
  size_t Left() const { return code_.size() - pos_; }

  std::span<const uint8_t> code_;
  size_t pos_ = 0;
};

}  // namespace

void AppendInt(ByteString& out, int32_t value) {
  AppendLe32(out, static_cast<uint32_t>(OP_INT));
  AppendLe32(out, static_cast<uint32_t>(value));
}

void AppendBool(ByteString& out, uint8_t byte) {
  AppendLe32(out, static_cast<uint32_t>(OP_BOOL));
  out.push_back(byte);
}

void AppendFloat(ByteString& out, uint32_t bits) {
  AppendLe32(out, static_cast<uint32_t>(OP_FLOAT));
  AppendLe32(out, bits);
}

void AppendDouble(ByteString& out, uint64_t bits) {
  AppendLe32(out, static_cast<uint32_t>(OP_DOUBLE));
  AppendLe32(out, static_cast<uint32_t>(bits));
  AppendLe32(out, static_cast<uint32_t>(bits >> 32));
}

void AppendReference(ByteString& out, int32_t opcode, uint32_t id) {
  AppendLe32(out, static_cast<uint32_t>(opcode));
  AppendLe32(out, id);
}

void AppendCountedHeader(ByteString& out, int32_t opcode, uint8_t count) {
  AppendLe32(out, static_cast<uint32_t>(opcode));
  out.push_back(count);
}

// The lambda is held in a std::function so that it can call itself for children. Any opcode not
// listed here is written as a counted header followed by its children in order.
ByteString EncodeNode(const Node& node) {
  ByteString out;
  const std::function<void(const Node&)> append = [&](const Node& n) {
    switch (n.opcode) {
      case OP_INT:
        return AppendInt(out, static_cast<int32_t>(n.bits32));
      case OP_BOOL:
        return AppendBool(out, static_cast<uint8_t>(n.bits32));
      case OP_FLOAT:
        return AppendFloat(out, n.bits32);
      case OP_DOUBLE:
        return AppendDouble(out, n.bits64);
      case OP_RULE:
      case OP_SIG:
        return AppendReference(out, n.opcode, n.bits32);
      default:
        AppendCountedHeader(out, n.opcode, static_cast<uint8_t>(n.children.size()));
        for (const Node& child : n.children) append(child);
    }
  };
  append(node);
  return out;
}

std::optional<Node> DecodeNode(std::span<const uint8_t> code, size_t* end) {
  StrictDecoder decoder(code);
  std::optional<Node> node = decoder.Read(0);
  // end is written only on success; any bytes after the node are not examined.
  if (node && end != nullptr) *end = decoder.position();
  return node;
}

// Iterative, with a stack of the children still due for each open counted
// node, so that code of any depth is walked without deep recursion.
void ForEachReference(std::span<const uint8_t> code,
                      const std::function<void(int32_t opcode, uint32_t id)>& visit) {
  // For each open counted node, how many of its children are still to be read after the one the
  // next pass reads.
  std::vector<uint32_t> due;
  size_t pos = 0;
  for (;;) {
    const size_t left = code.size() - pos;
    // The opcode is read only when four bytes remain; otherwise the test below treats the position
    // as unreadable, whatever shape opcode 0 has.
    const int32_t opcode = left >= 4 ? static_cast<int32_t>(ReadLe32(code.data() + pos)) : 0;
    const NodeShape shape = ShapeOf(opcode);
    const size_t needed = NodeBytesNeeded(opcode);
    if (left < 4 || left < needed) {
      // Unreadable: the enclosing node stops here.
      if (due.empty()) return;
      // pos does not move, so the same bytes are tried again as the parent's next child, fail
      // again, and every open node closes in turn until the walk returns.
      due.pop_back();
    } else if (shape == NodeShape::kCounted) {
      due.push_back(code[pos + 4]);
      pos += kCountedNodeHeaderSize;
    } else {
      if (shape == NodeShape::kReference) visit(opcode, ReadLe32(code.data() + pos + 4));
      pos += needed;
    }
    while (!due.empty() && due.back() == 0) due.pop_back();
    if (due.empty()) return;
    --due.back();
  }
}

}  // namespace vorbask::lang
