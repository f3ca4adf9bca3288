// `vorbask help [COMMAND]`: the help of the tool or of one command;
// `vorbask help --man`: the manual page.
#include "tools/vorbask/command.h"
#include "tools/vorbask/help_text.h"
#include "tools/vorbask/man_page.h"
#include "tools/vorbask/standard_output.h"

namespace vorbask::tool {
namespace {

// kMan is the only option in the table, so a non-empty options list means --man was given; -h and
// --help never reach options, because the parser records them in the help flag.
enum OptionId { kMan };

constexpr OptionDefinition kOptions[] = {
    {kMan, "man", 0, nullptr,
     "print the manual page of the tool and all its commands instead, in roff ('vorbask help "
     "--man | man -l -' shows it)"},
};

int Run(const Arguments& args) {
  ParsedArguments parsed;
  // A value here is an exit status to return at once; the command goes on only when there is none.
  if (const std::optional<int> status = ParseCommandLine(kHelpCommand, args, &parsed)) {
    return *status;
  }
  // Example: 'help build --man' (one operand and one option) is refused, and so is 'help a b'.
  if (parsed.operands.size() > 1 || (!parsed.operands.empty() && !parsed.options.empty())) {
    return UsageError(kHelpCommand, "name one command, or give --man alone");
  }
  if (!parsed.options.empty()) {
    WriteStandardOutput(ManPage());
  } else if (parsed.operands.empty()) {
    WriteStandardOutput(ToolHelp());
  } else if (const CommandDefinition* command = FindCommand(parsed.operands[0])) {
    WriteStandardOutput(CommandHelp(*command));
  } else {
    // An unknown name goes through UsageError and its status is returned, instead of printing
    // nothing and succeeding.
    return UsageError(kHelpCommand, "there is no command '" + parsed.operands[0] + "'");
  }
  return kExitOk;
}

}  // namespace

const CommandDefinition kHelpCommand = {
    "help",
    "[COMMAND]\n--man",
    "show the help of the tool or of a command",
    "Shows what a command does and its options, as 'vorbask COMMAND --help' does; without a "
    "command, the list of commands.",
    kOptions,
    {},
    Run,
};

}  // namespace vorbask::tool
