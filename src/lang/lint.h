// Warnings about what is legal in a library but almost certainly a mistake.
#ifndef VORBASK_LANG_LINT_H_
#define VORBASK_LANG_LINT_H_

#include <vector>

#include "lang/codegen.h"
#include "lang/diagnostics.h"
#include "lang/syntax.h"

namespace vorbask::lang {

// A rule as compiled: its bytecode and the references in it.
struct CompiledRule {
  ByteString code;
  std::vector<CodeReference> references;
};

// Warns about duplicate ids, references to ids that nothing defines, rules
// that refer to themselves through any chain, signatures that no rule uses,
// patterns too short to search efficiently (or empty), and reportable rules
// whose value is a constant below the detection threshold. rules[i] is the
// compiled form of unit.rules[i].
void Lint(const SourceUnit& unit, const std::vector<CompiledRule>& rules, Diagnostics& diagnostics);

}  // namespace vorbask::lang

#endif  // VORBASK_LANG_LINT_H_
