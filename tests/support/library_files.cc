/*
 * Builds library sources and rule-code bytes for tests. Each node helper writes a little-endian
 * 32-bit opcode and then its operand. A counted node adds a one-byte child count followed by its
 * children's bytes. ExampleContainerSource is the base that the damaged-library cases alter.
 */
#include "support/library_files.h"

#include <cstring>

#include "library/format.h"
#include "rules/opcodes.h"

namespace vorbask::testing {
namespace {

Bytes Le32(uint32_t v) {
  Bytes b(4);
  WriteLe32(b.data(), v);
  return b;
}

}  // namespace

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// One OP_ADD header with count 1 per level, then a single int leaf. For depth 2 that is ADD, ADD,
// INT 1: 5 + 5 + 8 = 18 bytes, which is exactly what reserve sets aside.
Bytes NestedAdds(size_t depth) {
  const Bytes header = CountedHeader(OP_ADD, 1);
  const Bytes leaf = IntNode(1);
  Bytes code;
  code.reserve(depth * header.size() + leaf.size());
  for (size_t i = 0; i < depth; ++i) code.insert(code.end(), header.begin(), header.end());
  code.insert(code.end(), leaf.begin(), leaf.end());
  return code;
}

Bytes ToBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

SignatureSource Signature(uint32_t id, const std::string& pattern, uint32_t flags) {
  SignatureSource s;
  s.id = id;
  s.flags = flags;
  s.pattern = ToBytes(pattern);
  return s;
}

RuleSource Rule(uint32_t id, const std::string& name, Bytes code, uint32_t flags) {
  RuleSource r;
  r.id = id;
  r.flags = flags;
  r.name = ToBytes(name);
  r.code = std::move(code);
  return r;
}

ContainerSource ExampleContainerSource() {
  ContainerSource source;
  // A fixed build time makes the built container come out the same on every run.
  source.buildTime = 0x01D9'0000'0000'0000ull;
  source.signatures.push_back(Signature(17, "abcd"));
  // The rule's code names signature 17 above, so changing one id without the other breaks the
  // link.
  source.rules.push_back(Rule(1, "rule", SigNode(17)));
  return source;
}

Bytes SigNode(uint32_t id) { return Concat({Le32(static_cast<uint32_t>(OP_SIG)), Le32(id)}); }
Bytes RuleNode(uint32_t id) { return Concat({Le32(static_cast<uint32_t>(OP_RULE)), Le32(id)}); }
Bytes IntNode(int32_t value) {
  return Concat({Le32(static_cast<uint32_t>(OP_INT)), Le32(static_cast<uint32_t>(value))});
}
// The 8 raw bits are written low word first, then the high word, 12 bytes in all with the opcode.
Bytes DoubleNode(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, 8);
  return Concat({Le32(static_cast<uint32_t>(OP_DOUBLE)), Le32(static_cast<uint32_t>(bits)),
                 Le32(static_cast<uint32_t>(bits >> 32))});
}
// The operand is a single raw byte, not a 32-bit word.
Bytes BoolNode(uint8_t value) {
  Bytes out = Le32(static_cast<uint32_t>(OP_BOOL));
  out.push_back(value);
  return out;
}
Bytes FloatNode(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  return Concat({Le32(static_cast<uint32_t>(OP_FLOAT)), Le32(bits)});
}
Bytes CountedHeader(int32_t opcode, uint8_t count) {
  Bytes out = Le32(static_cast<uint32_t>(opcode));
  out.push_back(count);
  return out;
}
Bytes CountedNode(int32_t opcode, std::initializer_list<Bytes> children) {
  Bytes out = Le32(static_cast<uint32_t>(opcode));
  // The count is one byte, so 256 children would be written as 0.
  out.push_back(static_cast<uint8_t>(children.size()));
  for (const Bytes& c : children) out.insert(out.end(), c.begin(), c.end());
  return out;
}

}  // namespace vorbask::testing
