#include "tools/vorbask/option_parser.h"

#include <string_view>

namespace vorbask::tool {
namespace {

const OptionDefinition* FindLong(std::span<const OptionDefinition> definitions,
                                 std::string_view name) {
  for (const OptionDefinition& definition : definitions) {
    if (name == definition.longName) return &definition;
  }
  return nullptr;
}

const OptionDefinition* FindShort(std::span<const OptionDefinition> definitions, char name) {
  for (const OptionDefinition& definition : definitions) {
    if (definition.shortName != 0 && definition.shortName == name) return &definition;
  }
  return nullptr;
}

}  // namespace

bool ParseArguments(const Arguments& args, std::span<const OptionDefinition> definitions,
                    ParsedArguments* parsed, std::string* error) {
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      parsed->operands.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    const bool isLong = arg[1] == '-';
    const OptionDefinition* definition = nullptr;
    std::string value;
    bool hasValue = false;
    if (isLong) {
      const size_t equals = arg.find('=');
      definition = FindLong(definitions, std::string_view(arg).substr(2, equals - 2));
      if (equals != std::string::npos) {
        value = arg.substr(equals + 1);
        hasValue = true;
      }
    } else {
      definition = FindShort(definitions, arg[1]);
      if (arg.size() > 2) {
        value = arg.substr(2);
        hasValue = true;
      }
    }
    if (definition == nullptr || (!isLong && hasValue && !definition->takesValue)) {
      *error = "unknown option '" + arg + "'";
      return false;
    }
    if (!definition->takesValue && hasValue) {
      *error = "option --" + std::string(definition->longName) + " takes no value";
      return false;
    }
    if (definition->takesValue && !hasValue) {
      if (i + 1 == args.size()) {
        *error = "option '" + arg + "' needs a value";
        return false;
      }
      value = args[++i];
    }
    parsed->options.push_back({definition->id, std::move(value)});
  }
  return true;
}

}  // namespace vorbask::tool
