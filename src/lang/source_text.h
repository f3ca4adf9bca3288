// What a rule source file is made of: UTF-8 text, optionally after a UTF-8
// byte-order mark; and how a line of it is shown on a terminal, where no
// byte of the file may act as a control sequence.
#ifndef VORBASK_LANG_SOURCE_TEXT_H_
#define VORBASK_LANG_SOURCE_TEXT_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vorbask::lang {

// 3 when text starts with the UTF-8 byte-order mark (which is skipped), else 0.
size_t ByteOrderMarkLength(std::string_view text);

// Why a file is not UTF-8 text at all, so that no statement of it can be
// read (a UTF-16 file, a binary file, a library file); nullopt for text,
// even text with a few bytes that are not UTF-8, which are reported where
// they stand.
std::optional<std::string> WhyNotText(std::string_view text);

// The length of the well-formed UTF-8 sequence that starts at text[at], or
// 0 when the bytes there are not UTF-8 (at < text.size()).
size_t Utf8SequenceLength(std::string_view text, size_t at);

// The number of characters in text: one per UTF-8 sequence, and one per
// byte that is not UTF-8.
size_t CountCharacters(std::string_view text);

// text as it can go to a terminal: bytes that are not UTF-8 as \xHH, control
// characters (but tab) as \xHH or \uHHHH, and so are the characters that
// reorder the display of a line (bidirectional controls).
std::string ShowableText(std::string_view text);

// A line of source for a message and, under it, the run of spaces (tabs
// where the line has tabs) that puts a caret under the byte at offset.
struct ShownLine {
  std::string line;
  std::string caretIndent;
};
ShownLine ShowLine(std::string_view line, size_t offset);

}  // namespace vorbask::lang

#endif  // VORBASK_LANG_SOURCE_TEXT_H_
