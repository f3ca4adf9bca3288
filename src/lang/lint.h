// Checks over the declarations as a whole: what a library may hold but is
// almost certainly a mistake.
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

// Records that share an id: an error unless each later one says
// duplicate-id, since a reference to the id reads only one of them (which
// one, the file format leaves open).
void CheckDuplicateIds(const SourceUnit& unit, const std::vector<SourceFile>& files,
                       Diagnostics& diagnostics);

// Warns about references to ids that nothing defines, rules
// that refer to themselves through any chain, signatures that no rule uses,
// patterns too short to search efficiently (or empty), and reportable rules
// whose value is a constant below the detection threshold. rules[i] is the
// compiled form of unit.rules[i].
void Lint(const SourceUnit& unit, const std::vector<CompiledRule>& rules, Diagnostics& diagnostics);

}  // namespace vorbask::lang

#endif  // VORBASK_LANG_LINT_H_
