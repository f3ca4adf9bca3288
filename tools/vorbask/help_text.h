// The tool's help as terminal text, rendered from the command definitions
// (command.h): what --help and `vorbask help` print. The manual page
// (man_page.h) is rendered from the same texts.
#ifndef VORBASK_TOOLS_HELP_TEXT_H_
#define VORBASK_TOOLS_HELP_TEXT_H_

#include <string>
#include <string_view>
#include <vector>

#include "tools/vorbask/command.h"

namespace vorbask::tool {

// The width that help text is filled to.
inline constexpr size_t kHelpColumns = 79;

// One block of a help text: a paragraph to fill, or lines kept as they are.
struct TextBlock {
  bool verbatim = false;
  std::vector<std::string> lines;  // a paragraph: its words, one line
};

// The lines of text, without their line ends.
std::vector<std::string_view> SplitLines(std::string_view text);

// A help text (see command.h for its form) as blocks.
std::vector<TextBlock> SplitBlocks(std::string_view text);

// text filled to width columns, every line starting with indent spaces.
std::string Fill(std::string_view text, size_t indent, size_t width);

// What `vorbask NAME --help` prints.
std::string CommandHelp(const CommandDefinition& command);
// What `vorbask --help` prints: the usage and the list of commands.
std::string ToolHelp();

}  // namespace vorbask::tool

#endif  // VORBASK_TOOLS_HELP_TEXT_H_
