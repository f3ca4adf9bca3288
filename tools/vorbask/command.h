// The tool's subcommands. Each is described once, by a CommandDefinition:
// its options (which the parser reads), its help text and its run function,
// which takes the arguments after the command's name and returns the
// process exit status. `--help`, `vorbask help COMMAND` and the manual page
// are all rendered from these definitions.
//
// Help texts are written as paragraphs separated by blank lines; the line
// breaks inside a paragraph are not kept (the text is filled to the width of
// the page), except on lines that start with two spaces, which are shown as
// they are (examples, tables).
#ifndef VORBASK_TOOLS_COMMAND_H_
#define VORBASK_TOOLS_COMMAND_H_

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tools/vorbask/option_parser.h"

namespace vorbask::tool {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 2;

// A titled part of a command's help after its options ("Exit status").
struct HelpSection {
  const char* title;
  const char* text;
};

struct CommandDefinition {
  const char* name;
  const char* synopsis;     // after "vorbask NAME "; several forms on separate lines
  const char* summary;      // a phrase for the list of commands
  const char* description;  // what the command does
  std::span<const OptionDefinition> options;
  std::span<const HelpSection> sections;
  int (*run)(const Arguments& args);
};

// The tool as a whole, for `vorbask --help` and the manual page.
struct ToolDescription {
  const char* summary;                    // a phrase: what the tool is for
  const char* synopsis;                   // after "vorbask "; several forms on separate lines
  const char* description;                // what the tool is
  std::span<const HelpSection> sections;  // after the commands, in the manual page
};
extern const ToolDescription kTool;

extern const CommandDefinition kBuildCommand;
extern const CommandDefinition kDumpCommand;
extern const CommandDefinition kCheckCommand;
extern const CommandDefinition kPackCommand;
extern const CommandDefinition kUnpackCommand;
extern const CommandDefinition kScanCommand;
extern const CommandDefinition kServeCommand;
extern const CommandDefinition kExplainCommand;
extern const CommandDefinition kHelpCommand;

// Every command, in the order the help lists them.
std::span<const CommandDefinition* const> Commands();
// The command named name; null when there is none.
const CommandDefinition* FindCommand(std::string_view name);

// Parses a command's arguments. nullopt: run the command with *parsed.
// Otherwise the exit status to return at once: 0 after printing the help
// (-h, --help), 2 after printing a usage error.
std::optional<int> ParseCommandLine(const CommandDefinition& command, const Arguments& args,
                                    ParsedArguments* parsed);

// Prints "vorbask: NAME: MESSAGE (try 'vorbask NAME --help')" on stderr and
// returns kExitFailure.
int UsageError(const CommandDefinition& command, const std::string& message);

// Prints "vorbask: <message>" on stderr and returns kExitFailure.
int Fail(const std::string& message);

}  // namespace vorbask::tool

#endif  // VORBASK_TOOLS_COMMAND_H_
