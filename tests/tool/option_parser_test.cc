// The shared option parser of every command, on a small table of options.
#include "tools/vorbask/option_parser.h"

#include <gtest/gtest.h>

namespace vorbask::tool {
namespace {

// The ids are the enum values 0 to 3, so Parsed prints --output as 0, --verbose as 1, --quiet as 2
// and --include as 3.
enum { kOutput, kVerbose, kQuiet, kInclude };

// Each row gives id, long name, short letter (0 for none), value name (null for a flag) and help
// text; the trailing true is set only on include, the one option these tests let repeat.
constexpr OptionDefinition kDefinitions[] = {
    {kOutput, "output", 'o', "FILE", "where"},
    {kVerbose, "verbose", 'v', nullptr, "more"},
    {kQuiet, "quiet", 'q', nullptr, "less"},
    {kInclude, "include", 0, "GLOB", "which", true},
};

// The options as "id=value" words, then "|", then the operands.
std::string Parsed(const Arguments& args, std::string* error) {
  ParsedArguments parsed;
  // A failed parse returns the empty string, which no success can produce because every success
  // contains "|"; the Errors test relies on that.
  if (!ParseArguments(args, kDefinitions, &parsed, error)) return "";
  std::string out;
  for (const ParsedOption& option : parsed.options) {
    out += std::to_string(option.id) + "=" + option.value + " ";
  }
  out += "|";
  for (const std::string& operand : parsed.operands) out += " " + operand;
  if (parsed.help) out += " (help)";
  return out;
}

// A value follows '=', the rest of a short cluster ("-vox" gives verbose, then output x) or the
// next word, even one starting with '-'. "--" ends the options, a lone "-" is an operand, and -h
// or --help sets the help flag instead of adding an option.
TEST(OptionParser, Forms) {
  const struct {
    Arguments args;
    const char* parsed;
  } cases[] = {
      {{"a", "-o", "x", "b"}, "0=x | a b"},
      {{"-ox", "b"}, "0=x | b"},
      {{"--output=y=z"}, "0=y=z |"},
      {{"--output", "-"}, "0=- |"},  // a value may start with a dash
      {{"-vq", "a"}, "1= 2= | a"},
      {{"-vox"}, "1= 0=x |"},
      {{"-v", "-v"}, "1= 1= |"},  // a repeated flag is harmless
      {{"--include", "a", "--include=b"}, "3=a 3=b |"},
      {{"-", "--", "-v", "--output"}, "| - -v --output"},
      {{"--output="}, "0= |"},
      {{"-h", "a"}, "| a (help)"},
      {{"a", "--help"}, "| a (help)"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(Parsed(c.args, &error), c.parsed) << error;
  }
}

// Each failure must give an empty parse and exactly this message: an unknown letter inside a
// cluster names both the letter and the cluster, and a single-valued option repeated in any mix of
// forms is refused.
TEST(OptionParser, Errors) {
  const struct {
    Arguments args;
    const char* error;
  } cases[] = {
      {{"--outptu", "x"}, "unknown option '--outptu'"},
      {{"--outptu=x"}, "unknown option '--outptu'"},
      {{"-x"}, "unknown option '-x'"},
      {{"-vxq"}, "unknown option '-x' in '-vxq'"},
      {{"-o"}, "option '-o' needs a value (FILE)"},
      {{"a", "--output"}, "option '--output' needs a value (FILE)"},
      {{"--verbose=yes"}, "option --verbose takes no value"},
      {{"--help=yes"}, "option --help takes no value"},
      {{"-o", "a", "--output", "b"}, "option -o/--output given more than once"},
      {{"-ox", "--output=y"}, "option -o/--output given more than once"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(Parsed(c.args, &error), "") << c.error;
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
}  // namespace vorbask::tool
