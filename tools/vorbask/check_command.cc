// `vorbask check LIBRARY`: loads the file exactly as the module does and, when the
// module would reject it, names the check that failed with its values. The
// reasons are the loader's own.
#include "lang/build_time.h"
#include "lang/search_window.h"
#include "library/signature_library.h"
#include "scanner/library_loading.h"
#include "tools/vorbask/command.h"

namespace vorbask::tool {
namespace {

constexpr HelpSection kSections[] = {
    {"Exit status", "0 the module loads the library, 2 it does not (or bad usage)."},
};

// Takes exactly one operand. LoadNamedLibrary loads the library through the module's loader
// together with the names file beside it. A null library means the loader refused it, and why
// holds its reason; the result is exit status 2.
int Run(const Arguments& args) {
  ParsedArguments parsed;
  if (const std::optional<int> status = ParseCommandLine(kCheckCommand, args, &parsed)) {
    return *status;
  }
  if (parsed.operands.size() != 1) return UsageError(kCheckCommand, "name one library");
  const std::string& path = parsed.operands[0];
  std::string why;
  const NamedLibrary named = LoadNamedLibrary(path, &why);
  const SignatureLibraryPtr& library = named.library;
  if (library == nullptr) return Fail(path + ": " + why);
  // FormatUtcTime yields nullopt for a build time it cannot render, which is printed as "beyond
  // the year 9999".
  const std::optional<std::string> built = lang::FormatUtcTime(library->header.buildTime());
  std::printf("%s: the module loads this library: %zu signatures, %zu rules, built %s\n",
              path.c_str(), library->signatures.size(), library->rules.size(),
              built ? built->c_str() : "beyond the year 9999");
  // A pattern census is printed only when TakePatternCensus returns one.
  if (const auto census = lang::TakePatternCensus(*library)) {
    std::fputs(lang::DescribePatternCensus(*census).c_str(), stdout);
  }
  // The names line appears only when the names file names at least one record. The names file
  // never affects the exit status.
  if (named.names.count() > 0) {
    std::printf("names: %zu of its records named by %s\n", named.names.count(),
                lang::NamesFilePath(path).c_str());
  }
  return kExitOk;
}

}  // namespace

const CommandDefinition kCheckCommand = {
    "check",
    "LIBRARY",
    "say whether the module loads a library, and if not why",
    "Loads the library exactly as the module does. When the module loads it, prints its "
    "signature and rule counts and its build time; when the module would reject it, names the "
    "check that failed, with the values it found. The names file beside the library "
    "(LIBRARY.names, written by 'vorbask build') is checked too: how many records it names, "
    "or, on standard error, why it is ignored (damaged, or written for another build of the "
    "library); it never changes the exit status, since the module does not read it.",
    {},
    kSections,
    Run,
};

}  // namespace vorbask::tool
