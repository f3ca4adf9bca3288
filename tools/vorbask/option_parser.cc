#include "tools/vorbask/option_parser.h"

#include <string_view>

namespace vorbask::tool {
namespace {

const OptionSpec* FindLong(std::span<const OptionSpec> specs, std::string_view name) {
  for (const OptionSpec& spec : specs) {
    if (name == spec.longName) return &spec;
  }
  return nullptr;
}

const OptionSpec* FindShort(std::span<const OptionSpec> specs, char name) {
  for (const OptionSpec& spec : specs) {
    if (spec.shortName != 0 && spec.shortName == name) return &spec;
  }
  return nullptr;
}

}  // namespace

bool ParseArguments(const Arguments& args, std::span<const OptionSpec> specs,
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
    const OptionSpec* spec = nullptr;
    std::string value;
    bool hasValue = false;
    if (isLong) {
      const size_t equals = arg.find('=');
      spec = FindLong(specs, std::string_view(arg).substr(2, equals - 2));
      if (equals != std::string::npos) {
        value = arg.substr(equals + 1);
        hasValue = true;
      }
    } else {
      spec = FindShort(specs, arg[1]);
      if (arg.size() > 2) {
        value = arg.substr(2);
        hasValue = true;
      }
    }
    if (spec == nullptr || (!isLong && hasValue && !spec->takesValue)) {
      *error = "unknown option '" + arg + "'";
      return false;
    }
    if (!spec->takesValue && hasValue) {
      *error = "option --" + std::string(spec->longName) + " takes no value";
      return false;
    }
    if (spec->takesValue && !hasValue) {
      if (i + 1 == args.size()) {
        *error = "option '" + arg + "' needs a value";
        return false;
      }
      value = args[++i];
    }
    parsed->options.push_back({spec->id, std::move(value)});
  }
  return true;
}

}  // namespace vorbask::tool
