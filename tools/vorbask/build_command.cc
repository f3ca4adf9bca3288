// `build SOURCE... -o LIBRARY [--werror]`: compiles rule sources into a
// library file. Diagnostics go to stderr; on any error nothing is written.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "lang/compiler.h"
#include "platform/files.h"
#include "tools/vorbask/command.h"
#include "tools/vorbask/rule_sources.h"

namespace vorbask::tool {
namespace {

constexpr uint64_t kFileTimeOfUnixEpoch = 116'444'736'000'000'000;

uint64_t CurrentFileTime() {
  using Ticks = std::chrono::duration<int64_t, std::ratio<1, 10'000'000>>;  // FILETIME units
  const auto sinceEpoch =
      std::chrono::duration_cast<Ticks>(std::chrono::system_clock::now().time_since_epoch());
  return kFileTimeOfUnixEpoch + static_cast<uint64_t>(sinceEpoch.count());
}

struct BuildArguments {
  std::vector<std::string> sources;
  std::string output;
  bool werror = false;
};

bool ParseBuildArguments(const Arguments& args, BuildArguments* out, std::string* error) {
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "-o") {
      if (i + 1 == args.size()) {
        *error = "-o needs a file name";
        return false;
      }
      out->output = args[++i];
    } else if (args[i] == "--werror") {
      out->werror = true;
    } else if (args[i].size() > 1 && args[i][0] == '-') {
      *error = "unknown option '" + args[i] + "'";
      return false;
    } else {
      out->sources.push_back(args[i]);
    }
  }
  if (out->sources.empty() || out->output.empty()) {
    *error = "usage: build SOURCE... -o LIBRARY [--werror]";
    return false;
  }
  return true;
}

}  // namespace

int BuildCommand(const Arguments& args) {
  BuildArguments parsed;
  std::string error;
  if (!ParseBuildArguments(args, &parsed, &error)) return Fail("build: " + error);
  std::vector<lang::SourceFile> files;
  std::vector<lang::Diagnostic> diagnostics;
  if (!ReadRuleSources(parsed.sources, &files, &diagnostics, &error)) return Fail(error);
  lang::CompileOptions options;
  if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH")) options.sourceDateEpoch = epoch;
  options.now = CurrentFileTime();
  options.warningsAsErrors = parsed.werror;
  const bool repeated = !diagnostics.empty();
  const lang::CompileResult result = lang::CompileLibrary(files, options);
  diagnostics.insert(diagnostics.end(), result.diagnostics.begin(), result.diagnostics.end());
  std::fputs(lang::FormatDiagnostics(files, diagnostics).c_str(), stderr);
  std::fputs(lang::FormatSummary(diagnostics).c_str(), stderr);
  if (!result.library || repeated) return kExitFailure;
  if (!platform::WriteFileAtomically(parsed.output, *result.library, &error)) {
    return Fail(parsed.output + ": " + error);
  }
  return kExitOk;
}

}  // namespace vorbask::tool
