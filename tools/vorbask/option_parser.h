// Command-line options in the usual form: "--name", "--name VALUE",
// "--name=VALUE", "-x", "-x VALUE", "-xVALUE"; "--" ends the options and a
// lone "-" is an operand. Options and operands may come in any order.
#ifndef VORBASK_TOOLS_OPTION_PARSER_H_
#define VORBASK_TOOLS_OPTION_PARSER_H_

#include <span>
#include <string>
#include <vector>

#include "tools/vorbask/command.h"

namespace vorbask::tool {

struct OptionDefinition {
  int id;
  const char* longName;  // without the dashes
  char shortName;        // 0 when there is none
  bool takesValue;
};

struct ParsedOption {
  int id;
  std::string value;  // empty for a flag
};

struct ParsedArguments {
  std::vector<ParsedOption> options;  // in command-line order
  std::vector<std::string> operands;
};

// False with a one-line reason in *error (unknown option, missing value, a
// value given to a flag).
bool ParseArguments(const Arguments& args, std::span<const OptionDefinition> definitions,
                    ParsedArguments* parsed, std::string* error);

}  // namespace vorbask::tool

#endif  // VORBASK_TOOLS_OPTION_PARSER_H_
