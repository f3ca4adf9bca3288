// Writes bytecode back as an expression of the rule language, so that
// compiling the text gives the same bytes.
#ifndef VORBASK_LANG_DECOMPILER_H_
#define VORBASK_LANG_DECOMPILER_H_

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "lang/bytecode.h"

namespace vorbask::lang {

// Names to write for references; an empty name means "by id" (sig(17),
// rule(17)). Either function may be empty.
struct ReferenceNames {
  std::function<std::string(uint32_t id)> signature;
  std::function<std::string(uint32_t id)> rule;
};

// The expression for a node tree.
std::string DecompileNode(const Node& node, const ReferenceNames& names = {});

// A rule's body as it follows the rule's attributes in a source:
//   "= expression"                 for well-formed code,
//   "= expression tail {..}"       when bytes follow the top-level node,
//   "code {..}"                    for code that is not well-formed.
// `indent` is where continuation lines of a long byte block start.
std::string DecompileRuleBody(std::span<const uint8_t> code, const ReferenceNames& names = {},
                              int indent = 0);

// Just the expression when the code is well-formed, else nullopt.
std::optional<std::string> DecompileExpression(std::span<const uint8_t> code,
                                               const ReferenceNames& names = {});

}  // namespace vorbask::lang

#endif  // VORBASK_LANG_DECOMPILER_H_
