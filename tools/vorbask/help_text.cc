/*
 * Renders help text for the terminal. SplitLines and SplitBlocks cut a help text into paragraphs
 * and verbatim blocks, and Fill word-wraps a paragraph to kHelpColumns at a fixed indent.
 * RenderBlocks, OptionLines and UsageLines lay these pieces out, and CommandHelp and ToolHelp
 * assemble them from the command definitions. The manual page uses the same splitting and filling,
 * so a change in how blocks are cut changes both outputs.
 */
#include "tools/vorbask/help_text.h"

#include <algorithm>

namespace vorbask::tool {
namespace {

// Where the description of an option starts on its line.
constexpr size_t kOptionTextColumn = 25;

// Paragraphs are filled at indent. Verbatim lines are kept whole and indented two columns further,
// which puts back the two spaces SplitBlocks stripped. A blank line separates blocks, since each
// block already ends in a newline.
std::string RenderBlocks(std::string_view text, size_t indent) {
  std::string out;
  for (const TextBlock& block : SplitBlocks(text)) {
    if (!out.empty()) out += "\n";
    if (!block.verbatim) {
      out += Fill(block.lines[0], indent, kHelpColumns);
      continue;
    }
    for (const std::string& line : block.lines) {
      out += std::string(indent + 2, ' ') + line + "\n";
    }
  }
  return out;
}

// "  -o, --output LIBRARY" or "      --werror".
std::string OptionLabel(const OptionDefinition& option) {
  std::string label =
      option.shortName != 0 ? "  -" + std::string(1, option.shortName) + ", " : std::string(6, ' ');
  label += "--" + std::string(option.longName);
  if (option.takesValue()) label += " " + std::string(option.valueName);
  return label;
}

std::string OptionLines(const OptionDefinition& option) {
  std::string label = OptionLabel(option);
  // Example: "  -o, --output LIBRARY" is 22 characters, and 22 + 2 is not over 25, so three spaces
  // pad it to column 25. A label of 24 or more characters would leave less than a two-space gap,
  // so its text starts on the next line at column 25.
  if (label.size() + 2 > kOptionTextColumn) {
    label += "\n";
    label.append(kOptionTextColumn, ' ');
  } else {
    label.append(kOptionTextColumn - label.size(), ' ');
  }
  // Filled as if the label were spaces, then the label put in their place.
  std::string text = Fill(option.help, kOptionTextColumn, kHelpColumns);
  // Fill's first line starts with 25 spaces; dropping them lets the label stand in their place,
  // while later lines keep the indent.
  return label + text.substr(kOptionTextColumn);
}

std::string UsageLines(const std::string& words, std::string_view synopsis) {
  std::string out;
  for (const std::string_view line : SplitLines(synopsis)) {
    out += (out.empty() ? "usage: " : "       ") + words + " " + std::string(line) + "\n";
  }
  return out;
}

}  // namespace

// The loop runs while start <= size, so the part after the last newline is kept. "a\nb\n" gives
// "a", "b" and "", and an empty text gives one empty line.
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  for (size_t start = 0; start <= text.size();) {
    const size_t end = std::min(text.find('\n', start), text.size());
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// A blank line closes the open block. A line starting with two spaces is verbatim, any other is
// paragraph text. A new block also starts when the kind changes, so a paragraph directly followed
// by an indented line makes two blocks.
std::vector<TextBlock> SplitBlocks(std::string_view text) {
  std::vector<TextBlock> blocks;
  bool open = false;
  for (const std::string_view line : SplitLines(text)) {
    if (line.empty()) {
      open = false;
      continue;
    }
    const bool verbatim = line.substr(0, 2) == "  ";
    if (!open || blocks.back().verbatim != verbatim) {
      blocks.push_back({verbatim, {}});
      open = true;
    }
    TextBlock& block = blocks.back();
    if (verbatim) {
      block.lines.emplace_back(line.substr(2));
    } else if (block.lines.empty()) {
      block.lines.emplace_back(line);
    } else {
      block.lines[0] += " " + std::string(line);
    }
  }
  return blocks;
}

// Greedy wrapping: words split on single spaces, empty words from space runs skipped, and every
// output line ends in a newline. A word longer than the room still gets a line of its own and
// overruns width. Empty text gives "".
std::string Fill(std::string_view text, size_t indent, size_t width) {
  std::string out;
  std::string line;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = std::min(text.find(' ', start), text.size());
    const std::string_view word = text.substr(start, end - start);
    start = end + 1;
    if (word.empty()) continue;
    // Example: indent 25, a 50-character line and a 4-character word give 25 + 50 + 1 + 4 = 80 >
    // 79, so the line is written out and the word starts the next one.
    if (!line.empty() && indent + line.size() + 1 + word.size() > width) {
      out += std::string(indent, ' ') + line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + std::string(word);
  }
  if (!line.empty()) out += std::string(indent, ' ') + line + "\n";
  return out;
}

std::string CommandHelp(const CommandDefinition& command) {
  std::string out = UsageLines(std::string("vorbask ") + command.name, command.synopsis);
  out += "\n" + RenderBlocks(command.description, 0);
  out += "\nOptions:\n";
  for (const OptionDefinition& option : command.options) out += OptionLines(option);
  out += OptionLines(kHelpOption);
  for (const HelpSection& section : command.sections) {
    out += "\n" + std::string(section.title) + ":\n" + RenderBlocks(section.text, 2);
  }
  return out;
}

std::string ToolHelp() {
  std::string out = UsageLines("vorbask", kTool.synopsis);
  out += "       vorbask help " + std::string(SplitLines(kHelpCommand.synopsis)[0]) + "\n";
  out += "       vorbask --version\n";
  out += "\n" + RenderBlocks(kTool.description, 0) + "\nCommands:\n";
  // Names are padded to the longest one plus two spaces after a two-space margin, which is width +
  // 4 columns. Filling the summary at that indent lets its continuation lines sit under its first
  // word.
  size_t width = 0;
  for (const CommandDefinition* command : Commands()) {
    width = std::max(width, std::string_view(command->name).size());
  }
  for (const CommandDefinition* command : Commands()) {
    const std::string name = command->name;
    const std::string text = Fill(command->summary, width + 4, kHelpColumns);
    out += "  " + name + std::string(width + 2 - name.size(), ' ') + text.substr(width + 4);
  }
  out += "\n" + Fill(
                    "'vorbask COMMAND --help' or 'vorbask help COMMAND' shows what a command does "
                    "and its options; 'vorbask help --man' prints the manual page.",
                    0, kHelpColumns);
  return out;
}

}  // namespace vorbask::tool
