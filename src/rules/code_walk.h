// The structure of a rule's code as the evaluator walks it, read once per
// rule when the scan engine is built so that a pass needs no catalogue
// lookups (rule_graph.h).
//
// The code is a sequence of tokens: a counted node's opcode and count byte,
// or a whole constant or reference node, each starting where the one before
// ends; a counted node's children are simply the tokens that follow. Every
// walk of the code, from whatever depth it is entered and wherever the depth
// limit cuts it short, reads the tokens in that order from the first, until
// its loops are done or a token cannot be read: it reads a prefix of the
// sequence. So the reference nodes that any walk meets are the first ones of
// the sequence, in order.
#ifndef VORBASK_RULES_CODE_WALK_H_
#define VORBASK_RULES_CODE_WALK_H_

#include <cstdint>
#include <vector>

namespace vorbask {

struct CodeReference {
  bool toRule = false;  // OP_RULE; otherwise OP_SIG
  uint32_t id = 0;
  // The node's depth in the walk from depth 1 (the top-level node is at 1);
  // 0 for the nodes that walk does not meet.
  uint32_t depth = 0;
};

struct CodeShape {
  // Every reference node of the token sequence, in order.
  std::vector<CodeReference> references;
  // How many of them the walk from depth 1 meets (the first ones).
  uint32_t walked = 0;
  // Depth of the deepest node the walk from depth 1 reads; 0 when not even
  // the top-level node can be read.
  uint32_t deepest = 0;
  // That walk was cut short by the depth limit (kMaxEvaluationDepth): entered
  // at any depth, the walk then depends on the depth it was entered at.
  // Otherwise a walk entered at depth e is the same as long as
  // e - 1 + deepest <= kMaxEvaluationDepth.
  bool cut = false;
};

// The shape of code[0 .. length-1]. May throw std::bad_alloc.
void WalkCode(const uint8_t* code, uint32_t length, CodeShape* shape);

}  // namespace vorbask

#endif  // VORBASK_RULES_CODE_WALK_H_
