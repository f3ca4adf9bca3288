// Compiles rule source files into a library file.
#ifndef VORBASK_LANG_COMPILER_H_
#define VORBASK_LANG_COMPILER_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lang/diagnostics.h"
#include "lang/source_names.h"
#include "library/writer.h"

namespace vorbask::lang {

struct CompileOptions {
  // The value of SOURCE_DATE_EPOCH when it is set.
  std::optional<std::string> sourceDateEpoch;
  // The current time as a FILETIME, used when neither the sources nor
  // SOURCE_DATE_EPOCH give the build time.
  uint64_t now = 0;
  // Warnings fail the build, reported as errors.
  bool warningsAsErrors = false;
};

struct CompileResult {
  std::optional<Bytes> library;         // the library file; absent when the build failed
  std::optional<SourceNames> names;     // the names of its records, with the library
  std::vector<Diagnostic> diagnostics;  // every error and warning, in file order
};

// Compiles the files together into one library: their records are stored in
// the order of the files and, within a file, in source order. Equal sources
// and build time give byte-identical output.
CompileResult CompileLibrary(const std::vector<SourceFile>& files, const CompileOptions& options);

// Of the warnings of one kind, those printed; the rest are counted.
inline constexpr size_t kShownPerKind = 10;

// The diagnostics formatted for a terminal: every error, and the first
// kShownPerKind warnings of each kind, then a line for each kind with more,
// that counts the rest (warnings made errors by --werror are treated so too).
std::string FormatDiagnostics(const std::vector<SourceFile>& files,
                              const std::vector<Diagnostic>& diagnostics);

// "2 errors, 1 warning" and a newline, to end a run with; "" when there is
// nothing to count.
std::string FormatSummary(const std::vector<Diagnostic>& diagnostics);

}  // namespace vorbask::lang

#endif  // VORBASK_LANG_COMPILER_H_
