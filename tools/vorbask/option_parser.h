// Command-line options in the usual form: "--name", "--name VALUE",
// "--name=VALUE", "-x", "-x VALUE", "-xVALUE", and flags grouped as "-ri";
// "--" ends the options and a lone "-" is an operand. Options and operands
// may come in any order. An option that takes a value may be given once,
// unless its definition allows more. "-h" and "--help" belong to every
// command and are not in its table.
#ifndef VORBASK_TOOLS_OPTION_PARSER_H_
#define VORBASK_TOOLS_OPTION_PARSER_H_

#include <span>
#include <string>
#include <vector>

namespace vorbask::tool {

using Arguments = std::vector<std::string>;

struct OptionDefinition {
  int id;
  const char* longName;   // without the dashes
  char shortName;         // 0 when there is none
  const char* valueName;  // as the help shows the value ("FILE"); null for a flag
  const char* help;       // one paragraph: what the option does
  bool repeatable = false;

  bool takesValue() const { return valueName != nullptr; }
};

// -h, --help: every command has it, outside the commands' tables.
inline constexpr OptionDefinition kHelpOption = {-1, "help", 'h', nullptr, "show this help"};

struct ParsedOption {
  int id;
  std::string value;  // empty for a flag
};

struct ParsedArguments {
  std::vector<ParsedOption> options;  // in command-line order
  std::vector<std::string> operands;
  bool help = false;  // -h or --help was given
};

// False with a one-line reason in *error (unknown option, missing value, a
// value given to a flag, an option given twice).
bool ParseArguments(const Arguments& args, std::span<const OptionDefinition> definitions,
                    ParsedArguments* parsed, std::string* error);

// How an option is named in messages: "-o/--output" or "--werror".
std::string OptionName(const OptionDefinition& definition);

}  // namespace vorbask::tool

#endif  // VORBASK_TOOLS_OPTION_PARSER_H_
