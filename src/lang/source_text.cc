// Every walk over the text steps one UTF-8 sequence at a time, or one byte
// where the bytes are not UTF-8, so that columns, shown lines and carets
// count the same characters.
#include "lang/source_text.h"

#include <algorithm>

#include "library/format.h"
#include "platform/unicode.h"

namespace vorbask::lang {
namespace {

constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LittleEndianMark = "\xFF\xFE";
constexpr std::string_view kUtf16BigEndianMark = "\xFE\xFF";

// The step from text[at]: one sequence, or one byte that is not UTF-8.
size_t Step(std::string_view text, size_t at) {
  return std::max<size_t>(Utf8SequenceLength(text, at), 1);
}

// Characters that change how a terminal shows the rest of the line: the
// bidirectional embeddings, overrides, isolates and marks.
bool ReordersDisplay(char32_t c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

bool IsControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

constexpr char kHexDigits[] = "0123456789ABCDEF";

// \xHH for a byte, \uHHHH for a code point.
std::string Escaped(char kind, unsigned value, int digits) {
  std::string out = {'\\', kind};
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
    out += kHexDigits[(value >> shift) & 0xF];
  return out;
}

// The text that stands for the step at text[at] on a terminal.
std::string ShowStep(std::string_view text, size_t at, size_t length) {
  const auto byte = static_cast<unsigned char>(text[at]);
  if (Utf8SequenceLength(text, at) == 0) return Escaped('x', byte, 2);
  if (length == 1) {
    return byte != '\t' && IsControl(byte) ? Escaped('x', byte, 2) : std::string(1, text[at]);
  }
  size_t end = at;
  const char32_t c =
      platform::DecodeUtf8(reinterpret_cast<const unsigned char*>(text.data()), text.size(), &end);
  if (IsControl(c) || ReordersDisplay(c)) return Escaped('u', static_cast<unsigned>(c), 4);
  return std::string(text.substr(at, length));
}

}  // namespace

size_t ByteOrderMarkLength(std::string_view text) {
  return text.starts_with(kUtf8ByteOrderMark) ? kUtf8ByteOrderMark.size() : 0;
}

std::optional<std::string> WhyNotText(std::string_view text) {
  const std::string_view envelope(reinterpret_cast<const char*>(kEnvelopeSignature.data()),
                                  kEnvelopeSignature.size());
  if (text.starts_with(envelope)) {
    return "this is a library file, not rule source ('vorbask dump --source' writes its source)";
  }
  if (text.starts_with(kUtf16LittleEndianMark) || text.starts_with(kUtf16BigEndianMark)) {
    return "not UTF-8 text: the file starts with the byte-order mark of UTF-16 (save it as UTF-8)";
  }
  if (text.find('\0') != std::string_view::npos) {
    return "not UTF-8 text: the file holds NUL bytes (a binary file, or UTF-16 text)";
  }
  return std::nullopt;
}

size_t Utf8SequenceLength(std::string_view text, size_t at) {
  const auto byte = static_cast<unsigned char>(text[at]);
  if (byte < 0x80) return 1;
  size_t end = at;
  const char32_t c =
      platform::DecodeUtf8(reinterpret_cast<const unsigned char*>(text.data()), text.size(), &end);
  // U+FFFD decodes from its own three bytes, or stands for bytes that are
  // not UTF-8.
  const bool wellFormed =
      c != platform::kReplacementCharacter || text.substr(at, end - at) == "\xEF\xBF\xBD";
  return wellFormed ? end - at : 0;
}

size_t CountCharacters(std::string_view text) {
  size_t count = 0;
  for (size_t at = 0; at < text.size(); at += Step(text, at)) ++count;
  return count;
}

std::string ShowableText(std::string_view text) {
  std::string out;
  for (size_t at = 0; at < text.size();) {
    const size_t length = Step(text, at);
    out += ShowStep(text, at, length);
    at += length;
  }
  return out;
}

ShownLine ShowLine(std::string_view line, size_t offset) {
  ShownLine shown;
  for (size_t at = 0; at < line.size();) {
    const size_t length = Step(line, at);
    const std::string step = ShowStep(line, at, length);
    if (at < offset) {
      shown.caretIndent += step == "\t" ? "\t" : std::string(CountCharacters(step), ' ');
    }
    shown.line += step;
    at += length;
  }
  return shown;
}

}  // namespace vorbask::lang
