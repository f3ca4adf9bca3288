// The list of commands, the tool's own description, and the handling of
// arguments and usage errors that every command shares.
#include <cstdio>

#include "tools/vorbask/command.h"
#include "tools/vorbask/help_text.h"
#include "vorbask.h"

namespace vorbask::tool {
namespace {

// The "Files" text begins with VORBASK_DEFAULT_LIBRARY through literal concatenation, so that
// macro must expand to a string literal.
constexpr HelpSection kToolSections[] = {
    {"Files written",
     "build, pack, unpack and dump -o write the file named with -o only when it is a regular "
     "file or does not exist yet, and never when it is one of their inputs, however it is "
     "named. They write through a symbolic link to the file it leads to, keep an existing "
     "file's permissions, and write atomically: a temporary file beside it, flushed to the "
     "disk, takes its place, so that it holds its old content or all of the new one. Any "
     "failure to write, standard output included, is an error. build also writes "
     "LIBRARY.names beside the library (the names its sources give records), under the same "
     "rules."},
    {"Files read",
     "The files that build, dump, check, pack and unpack read, and the library of scan and "
     "explain, must be regular files: a directory, a device or a FIFO is refused with a "
     "one-line message. scan and explain also read standard input (\"-\") and pipes named on "
     "the command line. dump, check, explain and scan --show-matches also read LIBRARY.names "
     "beside the library when it is there, to show records under the names their sources "
     "gave them; one that is damaged, or that was written for other bytes than the library's, "
     "is ignored with one line on standard error."},
    {"Exit status",
     "0: done, nothing detected. 1: something was detected (scan, explain). 2: an error: bad "
     "usage, an input that cannot be read, an output that cannot be written (standard output "
     "included), a library that the module would reject; each command's help says more."},
    {"Files", VORBASK_DEFAULT_LIBRARY
     ": the default signature library, in the directory of the module file "
     "(libvorbask.so or vorbask.dll) that the tool loads. scan and explain use it when no "
     "library is named with -l."},
    {"See also",
     "docs/rules.md (the rule language), docs/scan.md (scanning) and docs/scan-json.md (the "
     "JSON output of scan), in the source tree and the installed documentation."},
};

// The order here is the order the help lists commands in. FindCommand searches only this array, so
// a defined command missing from it can be neither found nor run.
const CommandDefinition* const kCommands[] = {
    &kBuildCommand, &kDumpCommand,  &kCheckCommand,   &kPackCommand, &kUnpackCommand,
    &kScanCommand,  &kServeCommand, &kExplainCommand, &kHelpCommand,
};

}  // namespace

const ToolDescription kTool = {
    "compile, inspect and scan with signature libraries",
    "COMMAND [OPTIONS] [ARGUMENTS...]",
    "vorbask works with the signature libraries of the vorbask scanning module: it compiles "
    "readable rules into library files, inspects and checks them, and scans files and "
    "directories with them, through the module's own exported interface as any host program "
    "does. 'vorbask --version' prints the version.",
    kToolSections,
};

// Exposes kCommands as a span without copying it.
std::span<const CommandDefinition* const> Commands() { return kCommands; }

// A linear, exact and case-sensitive match on the name; the first command that matches wins, and
// nullptr means no command has that name.
const CommandDefinition* FindCommand(std::string_view name) {
  for (const CommandDefinition* command : kCommands) {
    if (name == command->name) return command;
  }
  return nullptr;
}

// A parse error becomes a usage error with exit status 2. Help is printed only after a successful
// parse, and it goes to standard output with exit status 0. In both cases the caller must return
// the status at once instead of running the command.
std::optional<int> ParseCommandLine(const CommandDefinition& command, const Arguments& args,
                                    ParsedArguments* parsed) {
  std::string error;
  if (!ParseArguments(args, command.options, parsed, &error)) return UsageError(command, error);
  if (!parsed->help) return std::nullopt;
  const std::string help = CommandHelp(command);
  std::fwrite(help.data(), 1, help.size(), stdout);
  return kExitOk;
}

// For example, build with no sources prints "vorbask: build: name the rule sources to compile (try
// 'vorbask build --help')" and returns 2.
int UsageError(const CommandDefinition& command, const std::string& message) {
  return Fail(std::string(command.name) + ": " + message + " (try 'vorbask " + command.name +
              " --help')");
}

// Every error of the tool ends here, so all of them share the "vorbask: " prefix and exit status
// kExitFailure.
int Fail(const std::string& message) {
  std::fprintf(stderr, "vorbask: %s\n", message.c_str());
  return kExitFailure;
}

}  // namespace vorbask::tool
