/*
 * Renders the manual page as roff with the man macros, from the same definitions as the terminal
 * help. It writes NAME from the tool's summary, a SYNOPSIS with every command's synopsis lines,
 * the description, one .SS per command with its options, and the tool's sections as upper-cased
 * .SH headings. Text goes through SplitBlocks and Fill, then Escape and ProtectLineStarts.
 * Escaping comes before the markup is added, so the markup's own backslashes stay intact.
 */
#include "tools/vorbask/man_page.h"

#include <cctype>
#include <string_view>

#include "tools/vorbask/command.h"
#include "tools/vorbask/help_text.h"

namespace vorbask::tool {
namespace {

// Text for roff: backslashes and hyphens escaped (a hyphen is printed as
// the ASCII minus sign that options are written with).
std::string Escape(std::string_view text) {
  // Example: "--man" becomes "\-\-man" and "a\b" becomes "a\eb".
  std::string out;
  for (const char c : text) {
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Lines of text that roff would read as requests ('.' or '\'' first) are
// protected by a zero-width character.
std::string ProtectLineStarts(const std::string& lines) {
  std::string out;
  bool lineStart = true;
  for (const char c : lines) {
    // lineStart is true at the start and after each newline, so "\&" is added only before a '.' or
    // '\'' in the first column.
    if (lineStart && (c == '.' || c == '\'')) out += "\\&";
    out.push_back(c);
    lineStart = c == '\n';
  }
  return out;
}

// A help text as roff paragraphs.
std::string Paragraphs(std::string_view text) {
  std::string out;
  for (const TextBlock& block : SplitBlocks(text)) {
    if (!block.verbatim) {
      // Escaped before filling, so line widths count the escape characters too; roff refills
      // paragraphs in fill mode anyway.
      out += ".PP\n" + ProtectLineStarts(Fill(Escape(block.lines[0]), 0, kHelpColumns));
      continue;
    }
    // Verbatim blocks go in no-fill mode (.nf/.fi) inside a relative indent of 4 (.RS/.RE), so
    // their line breaks are kept.
    out += ".PP\n.RS 4\n.nf\n";
    for (const std::string& line : block.lines) out += ProtectLineStarts(Escape(line) + "\n");
    out += ".fi\n.RE\n";
  }
  return out;
}

std::string Synopsis(const std::string& words, std::string_view synopsis) {
  std::string out;
  for (const std::string_view line : SplitLines(synopsis)) {
    out += "\\fB" + Escape(words) + "\\fR " + Escape(line) + "\n";
  }
  return out;
}

std::string Option(const OptionDefinition& option) {
  std::string out = ".TP\n";
  // After .TP this line is the tag: bold -x, bold --name and an italic value name. The filled help
  // that follows becomes the indented body.
  if (option.shortName != 0) out += "\\fB\\-" + std::string(1, option.shortName) + "\\fR, ";
  out += "\\fB\\-\\-" + Escape(option.longName) + "\\fR";
  if (option.takesValue()) out += " \\fI" + Escape(option.valueName) + "\\fR";
  return out + "\n" + ProtectLineStarts(Fill(Escape(option.help), 0, kHelpColumns));
}

std::string Command(const CommandDefinition& command) {
  const std::string words = std::string("vorbask ") + command.name;
  // The synopsis sits in a .nf block so that each alternative keeps its own line.
  std::string out = ".SS \"" + words + "\"\n.nf\n" + Synopsis(words, command.synopsis) + ".fi\n";
  out += Paragraphs(command.description);
  out += ".PP\n\\fBOptions:\\fR\n";
  for (const OptionDefinition& option : command.options) out += Option(option);
  out += Option(kHelpOption);
  for (const HelpSection& section : command.sections) {
    out += ".PP\n\\fB" + Escape(section.title) + ":\\fR\n" + Paragraphs(section.text);
  }
  return out;
}

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

std::string ManPage() {
  std::string out =
      ".\\\" The tool's help texts as a manual page, made by 'vorbask help --man'.\n"
      ".TH VORBASK 1 \"\" \"vorbask\" \"User Commands\"\n"
      ".SH NAME\nvorbask \\- " +
      Escape(kTool.summary) + "\n.SH SYNOPSIS\n.nf\n" + Synopsis("vorbask", kTool.synopsis);
  // The tool's own synopsis lines come first, then every command's, all in the one no-fill block
  // that the .fi below closes.
  for (const CommandDefinition* command : Commands()) {
    out += Synopsis(std::string("vorbask ") + command->name, command->synopsis);
  }
  out += ".fi\n.SH DESCRIPTION\n" + Paragraphs(kTool.description) + ".SH COMMANDS\n";
  for (const CommandDefinition* command : Commands()) out += Command(*command);
  for (const HelpSection& section : kTool.sections) {
    out += ".SH \"" + Upper(section.title) + "\"\n" + Paragraphs(section.text);
  }
  return out;
}

}  // namespace vorbask::tool
