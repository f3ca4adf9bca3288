// `vorbask build`: compiles rule sources into a library file and writes the
// names of its records beside it (lang/source_names.h). Diagnostics go to
// stderr; on any error nothing is written.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "lang/compiler.h"
#include "tools/vorbask/command.h"
#include "tools/vorbask/command_files.h"
#include "tools/vorbask/rule_sources.h"

namespace vorbask::tool {
namespace {

// Number of 100-nanosecond FILETIME ticks from the FILETIME origin to the Unix epoch; adding it
// turns a count since the Unix epoch into a FILETIME.
constexpr uint64_t kFileTimeOfUnixEpoch = 116'444'736'000'000'000;

// Converts the system clock's time since its epoch into 100-ns ticks (ratio 1/10,000,000 s) and
// shifts it by the epoch offset. For example, one second after the Unix epoch gives
// kFileTimeOfUnixEpoch + 10,000,000.
uint64_t CurrentFileTime() {
  using Ticks = std::chrono::duration<int64_t, std::ratio<1, 10'000'000>>;  // FILETIME units
  const auto sinceEpoch =
      std::chrono::duration_cast<Ticks>(std::chrono::system_clock::now().time_since_epoch());
  return kFileTimeOfUnixEpoch + static_cast<uint64_t>(sinceEpoch.count());
}

// Ids that Run compares against each ParsedOption; they must match the ids given in kOptions.
enum OptionId { kOutput, kWerror, kNoNames };

// Only --output (-o) takes a value; --werror and --no-names are bare flags with no short letter.
constexpr OptionDefinition kOptions[] = {
    {kOutput, "output", 'o', "LIBRARY", "the library file to write (required)"},
    {kWerror, "werror", 0, nullptr, "treat warnings as errors: nothing is written"},
    {kNoNames, "no-names", 0, nullptr,
     "write the library only, not LIBRARY.names (an existing one is left as it is; the "
     "commands that read names ignore it unless it was written for these very bytes)"},
};

constexpr HelpSection kSections[] = {
    {"Files written",
     "LIBRARY, and beside it LIBRARY.names: the names that the sources give signatures and "
     "rules, which the library format has no room for. 'vorbask dump', 'check', 'explain' and "
     "'scan --show-matches' show them when that file is there and was written with this very "
     "library; the module never reads it, so a library works the same without it. Both are "
     "written as the library is (only over regular files that are not among the sources, "
     "atomically), the library first."},
    {"Exit status",
     "0 both files were written, 2 nothing was written (errors, or bad usage), or the library "
     "was written but its names file could not be."},
};

// Where the names go: LIBRARY.names, unless --no-names.
bool ResolveNames(const std::string& output, const OutputFile& library, OutputFile* names,
                  std::string* error) {
  // Resolves LIBRARY.names as its own output and refuses it when it leads to the same existing
  // file as the library. Otherwise the names would overwrite the library just written. Evaluation
  // stops at the first failure, which leaves its message in *error.
  return names->Resolve(lang::NamesFilePath(output), error) &&
         names->CheckNotSameAs(library, error);
}

// The library, then its names (unless names is null).
int Write(const lang::CompileResult& result, const OutputFile& library, const OutputFile* names) {
  // The library is written first and the names only after it succeeds. A failed library write
  // therefore leaves both files untouched, while a failed names write still returns kExitFailure
  // with the library already in place.
  std::string error;
  if (!library.Write(*result.library, &error)) return Fail(error);
  if (names != nullptr && !names->Write(lang::EncodeSourceNames(*result.names), &error)) {
    return Fail(error + "; the library was written without its names");
  }
  return kExitOk;
}

// Order matters here: outputs are resolved before any source is read or compiled, so an unwritable
// target is refused before any work. Sources are then read with the outputs in hand, and
// diagnostics are printed before anything is written.
int Run(const Arguments& args) {
  ParsedArguments parsed;
  if (const std::optional<int> status = ParseCommandLine(kBuildCommand, args, &parsed)) {
    return *status;
  }
  std::string output;
  lang::CompileOptions options;
  bool withNames = true;
  // Each option simply assigns, so a repeated -o keeps the last value.
  for (const ParsedOption& option : parsed.options) {
    if (option.id == kOutput) output = option.value;
    if (option.id == kWerror) options.warningsAsErrors = true;
    if (option.id == kNoNames) withNames = false;
  }
  if (parsed.operands.empty()) return UsageError(kBuildCommand, "name the rule sources to compile");
  if (output.empty()) return UsageError(kBuildCommand, "name the library to write with -o");
  std::string error;
  OutputFile library;
  if (!library.Resolve(output, &error)) return Fail(error);
  OutputFile names;
  if (withNames && !ResolveNames(output, library, &names, &error)) return Fail(error);
  std::vector<const OutputFile*> outputs = {&library};
  if (withNames) outputs.push_back(&names);
  std::vector<lang::SourceFile> files;
  std::vector<lang::Diagnostic> diagnostics;
  // The resolved outputs are passed so that reading can refuse a source that is also one of the
  // outputs. Diagnostics found while reading are collected here, ahead of the compiler's own.
  if (!ReadRuleSources(parsed.operands, outputs, &files, &diagnostics, &error)) return Fail(error);
  // The variable's text is handed on unparsed; the compiler decides how to use it together with
  // now.
  if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH")) options.sourceDateEpoch = epoch;
  options.now = CurrentFileTime();
  // Taken before the compiler's diagnostics are appended, so it is true only when reading the
  // sources reported something. Such a diagnostic blocks the write even when compilation produced
  // a library.
  const bool repeated = !diagnostics.empty();
  const lang::CompileResult result = lang::CompileLibrary(files, options);
  diagnostics.insert(diagnostics.end(), result.diagnostics.begin(), result.diagnostics.end());
  // Diagnostics and their summary are printed whether or not the build succeeds, so warnings show
  // on a successful build too.
  std::fputs(lang::FormatDiagnostics(files, diagnostics).c_str(), stderr);
  std::fputs(lang::FormatSummary(diagnostics).c_str(), stderr);
  if (!result.library || repeated) return kExitFailure;
  // A null names pointer (--no-names) makes Write skip LIBRARY.names and leave any existing one
  // alone.
  return Write(result, library, withNames ? &names : nullptr);
}

}  // namespace

const CommandDefinition kBuildCommand = {
    "build",
    "[--werror] [--no-names] SOURCE... -o LIBRARY",
    "compile rule sources into a library",
    "Compiles rule sources (the language of docs/rules.md) into one signature library file. "
    "Errors and warnings go to standard error with their file, line and column, and their "
    "count at the end; past the first few warnings of a kind, one line counts the rest. The "
    "library is written only when there is no error, so nothing that the module would reject "
    "is ever written; beside it goes LIBRARY.names, with the names the sources give (see "
    "below). A source named twice (by any path) is an error. "
    "SOURCE_DATE_EPOCH, when set, gives the build time (seconds since 1970-01-01 UTC) "
    "of a source that does not name one, so that rebuilds are identical byte for byte.",
    kOptions,
    kSections,
    Run,
};

}  // namespace vorbask::tool
