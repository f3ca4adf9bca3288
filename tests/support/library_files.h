// Library fixtures: containers and files built with the writer.
#ifndef VORBASK_TESTS_SUPPORT_LIBRARY_FILES_H_
#define VORBASK_TESTS_SUPPORT_LIBRARY_FILES_H_

#include <cstdint>
#include <initializer_list>
#include <string>

#include "library/writer.h"

namespace vorbask::testing {

Bytes ToBytes(const std::string& text);

SignatureSource Signature(uint32_t id, const std::string& pattern, uint32_t flags = 0);
RuleSource Rule(uint32_t id, const std::string& name, Bytes code, uint32_t flags = 1);

// The example of the file format description: one signature (id 17,
// pattern "abcd") and one reportable rule (id 1, "rule", code OP_SIG 17).
ContainerSource ExampleContainerSource();

// Bytecode builders.
Bytes SigNode(uint32_t id);
Bytes RuleNode(uint32_t id);
Bytes IntNode(int32_t value);
Bytes DoubleNode(double value);
Bytes CountedNode(int32_t opcode, std::initializer_list<Bytes> children);
Bytes BoolNode(uint8_t value);
Bytes FloatNode(float value);
// The opcode and count byte of a counted node, without its children: for
// nodes whose count differs from the children that follow.
Bytes CountedHeader(int32_t opcode, uint8_t count);
// The parts one after the other.
Bytes Concat(std::initializer_list<Bytes> parts);
// `depth` one-child OP_ADD nodes, each holding the next, around OP_INT 1.
Bytes NestedAdds(size_t depth);

}  // namespace vorbask::testing

#endif  // VORBASK_TESTS_SUPPORT_LIBRARY_FILES_H_
