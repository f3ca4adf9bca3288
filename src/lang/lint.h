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
  bool complete = true;  // false when a name in it is unknown
};

// Records that share an id: an error unless each later one says
// duplicate-id, since a reference to the id reads only one of them (which
// one, the file format leaves open).
void CheckDuplicateIds(const SourceUnit& unit, const std::vector<SourceFile>& files,
                       Diagnostics& diagnostics);

// What the warnings may rely on.
struct LintScope {
  // Every statement compiled. Without that, only the warnings about single
  // declarations are given: those about the declarations as a whole (ids
  // that nothing defines, unused signatures, an empty library) could be
  // wrong where a statement failed.
  bool complete = true;
  // The records come from the declarations, not from a container statement.
  bool recordsInSource = true;
};

// Warns about references to ids that nothing defines, rules that refer to
// themselves through any chain, signatures that no rule uses, patterns too
// short to search efficiently (or empty), a few that shorten the search
// window of every scan, a library without signatures or without reportable
// rules, and reportable rules whose value is a constant:
// below the detection threshold they are never reported, at or above it
// they are reported for every file. rules[i] is the compiled form of
// unit.rules[i].
void Lint(const SourceUnit& unit, const std::vector<CompiledRule>& rules, const LintScope& scope,
          Diagnostics& diagnostics);

}  // namespace vorbask::lang

#endif  // VORBASK_LANG_LINT_H_
