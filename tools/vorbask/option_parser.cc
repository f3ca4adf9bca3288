/*
 * Parses a command's arguments against its option table in one left-to-right pass. Run sorts each
 * argument into operand, the "--" marker, a long option or a group of short options. Long and
 * Short look the option up, checking -h/--help first, and pass it to Take. Take pulls a missing
 * value from the next argument, so the read position next_ is shared by these methods. Parsing
 * stops at the first error, leaving in *parsed what was taken before it.
 */
#include "tools/vorbask/option_parser.h"

#include <algorithm>
#include <string_view>

namespace vorbask::tool {
namespace {

const OptionDefinition* FindLong(std::span<const OptionDefinition> definitions,
                                 std::string_view name) {
  // Help is checked before the table, so a table entry named help, or with the short name h, is
  // never matched.
  if (name == kHelpOption.longName) return &kHelpOption;
  for (const OptionDefinition& definition : definitions) {
    if (name == definition.longName) return &definition;
  }
  return nullptr;
}

const OptionDefinition* FindShort(std::span<const OptionDefinition> definitions, char name) {
  if (name == kHelpOption.shortName) return &kHelpOption;
  for (const OptionDefinition& definition : definitions) {
    if (definition.shortName != 0 && definition.shortName == name) return &definition;
  }
  return nullptr;
}

class Parser {
 public:
  Parser(const Arguments& args, std::span<const OptionDefinition> definitions,
         ParsedArguments* parsed)
      : args_(args), definitions_(definitions), parsed_(parsed) {}

  bool Run(std::string* error) {
    bool optionsEnded = false;
    for (next_ = 0; next_ < args_.size();) {
      const std::string& arg = args_[next_++];
      // A word not starting with '-', a lone "-" and everything after "--" are operands, kept in
      // order, so options and operands may interleave.
      if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
        parsed_->operands.push_back(arg);
      } else if (arg == "--") {
        optionsEnded = true;
      } else if (arg[1] == '-') {
        if (!Long(arg, error)) return false;
      } else if (!Short(arg, error)) {
        return false;
      }
    }
    return true;
  }

 private:
  // "--name" or "--name=VALUE".
  bool Long(const std::string& arg, std::string* error) {
    // With no '=', equals - 2 wraps to a huge count and substr takes the rest of the name. Only
    // the first '=' splits, so "--output=a=b" looks up output with the value "a=b".
    const size_t equals = arg.find('=');
    const OptionDefinition* definition =
        FindLong(definitions_, std::string_view(arg).substr(2, equals - 2));
    if (definition == nullptr) {
      *error = "unknown option '" + arg.substr(0, equals) + "'";
      return false;
    }
    if (equals == std::string::npos) return Take(*definition, arg, nullptr, error);
    const std::string value = arg.substr(equals + 1);
    return Take(*definition, arg, &value, error);
  }

  // "-x", "-xVALUE", or flags grouped as "-xyz" (the last may take a value).
  bool Short(const std::string& arg, std::string* error) {
    // Letters are taken as flags until one takes a value, and the rest of the argument becomes
    // that value: "-riofile" gives -r, -i and -o with "file". In "-rio" the -o takes the next
    // argument instead.
    for (size_t i = 1; i < arg.size(); ++i) {
      const OptionDefinition* definition = FindShort(definitions_, arg[i]);
      if (definition == nullptr) {
        *error = "unknown option '-" + std::string(1, arg[i]) + "'";
        if (arg.size() > 2) *error += " in '" + arg + "'";
        return false;
      }
      if (definition->takesValue() && i + 1 < arg.size()) {
        const std::string value = arg.substr(i + 1);
        return Take(*definition, arg, &value, error);
      }
      if (!Take(*definition, "-" + std::string(1, arg[i]), nullptr, error)) return false;
    }
    return true;
  }

  // Records the option; its value is *inline, or the next argument when it
  // takes one and none came inline.
  bool Take(const OptionDefinition& definition, const std::string& written,
            const std::string* inline_, std::string* error) {
    // Help becomes only the help flag, never an entry in options. "--help=x" falls through and is
    // refused as a flag given a value.
    if (definition.id == kHelpOption.id && inline_ == nullptr) {
      parsed_->help = true;
      return true;
    }
    if (!definition.takesValue() && inline_ != nullptr) {
      *error = "option --" + std::string(definition.longName) + " takes no value";
      return false;
    }
    std::string value;
    if (inline_ != nullptr) {
      value = *inline_;
    } else if (definition.takesValue()) {
      // next_ moves past the taken value so that Run skips it. Even "-o -x" takes "-x" as the
      // value.
      if (next_ == args_.size()) {
        *error = "option '" + written + "' needs a value (" + definition.valueName + ")";
        return false;
      }
      value = args_[next_++];
    }
    // Flags may repeat, and each repeat is recorded again. "-o a -o b" fails unless -o is
    // repeatable.
    const bool repeated =
        std::any_of(parsed_->options.begin(), parsed_->options.end(),
                    [&](const ParsedOption& option) { return option.id == definition.id; });
    if (repeated && definition.takesValue() && !definition.repeatable) {
      *error = "option " + OptionName(definition) + " given more than once";
      return false;
    }
    parsed_->options.push_back({definition.id, std::move(value)});
    return true;
  }

  const Arguments& args_;
  const std::span<const OptionDefinition> definitions_;
  ParsedArguments* const parsed_;
  size_t next_ = 0;
};

}  // namespace

// A fresh Parser per call starts next_ at 0. parsed is appended to, never cleared.
bool ParseArguments(const Arguments& args, std::span<const OptionDefinition> definitions,
                    ParsedArguments* parsed, std::string* error) {
  return Parser(args, definitions, parsed).Run(error);
}

std::string OptionName(const OptionDefinition& definition) {
  std::string name;
  if (definition.shortName != 0) name = "-" + std::string(1, definition.shortName) + "/";
  return name + "--" + definition.longName;
}

}  // namespace vorbask::tool
