// Decoding uuencoded text as far as it goes. After a line "begin MODE NAME"
// each line's first character gives its count of bytes (its code minus 32,
// modulo 64; 0, written " " or "`", ends the data), and each group of four
// characters after it gives three bytes, six bits a character. After a line
// "begin-base64 MODE NAME" the lines are base64 until one reads "====".
// Text that ends before that last line, or a line whose characters are not
// of the encoding, ends the decoding with what was decoded.
#include <array>
#include <string_view>

#include "archive/stream_salvage.h"

namespace vorbask::archive {
namespace {

// The next line of text (without its line end), moving text past it.
std::string_view NextLine(std::string_view* text) {
  const size_t end = text->find('\n');
  std::string_view line = text->substr(0, end);
  text->remove_prefix(end == std::string_view::npos ? text->size() : end + 1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// A uuencoded line's bytes; false when the line is not one.
bool UuLine(std::string_view line, std::string* out) {
  const auto value = [](char c) { return static_cast<uint8_t>((c - 0x20) & 0x3F); };
  const size_t count = value(line[0]);
  line.remove_prefix(1);
  if (line.size() < (count + 2) / 3 * 4) return false;
  for (size_t i = 0; out->size() < count; i += 4) {
    for (const char c : line.substr(i, 4)) {
      if (c < 0x20 || c > 0x60) return false;
    }
    const uint32_t group = value(line[i]) << 18 | value(line[i + 1]) << 12 |
                           value(line[i + 2]) << 6 | value(line[i + 3]);
    for (int shift = 16; shift >= 0 && out->size() < count; shift -= 8) {
      out->push_back(static_cast<char>(group >> shift & 0xFF));
    }
  }
  return true;
}

// A base64 line's bytes; false when the line is not one.
bool Base64Line(std::string_view line, std::string* out) {
  constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  uint32_t bits = 0;
  int held = 0;
  for (const char c : line) {
    if (c == '=') break;
    const size_t value = kAlphabet.find(c);
    if (value == std::string_view::npos) return false;
    bits = bits << 6 | static_cast<uint32_t>(value);
    held += 6;
    if (held >= 8) {
      held -= 8;
      out->push_back(static_cast<char>(bits >> held & 0xFF));
    }
  }
  return true;
}

}  // namespace

std::string UudecodeLayer(std::span<const uint8_t> bytes, MemberBuffer* buffer) {
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const bool base64 = NextLine(&text).starts_with("begin-base64 ");
  std::string decoded;
  while (!text.empty()) {
    const std::string_view line = NextLine(&text);
    const bool last = base64 ? line == "====" : line.empty() || line[0] == ' ' || line[0] == '`';
    if (last) return {};
    decoded.clear();
    const bool read = base64 ? Base64Line(line, &decoded) : UuLine(line, &decoded);
    if (!read) return "damaged uuencoded data";
    const auto* start = reinterpret_cast<const uint8_t*>(decoded.data());
    if (!KeepDecoded({start, decoded.size()}, buffer)) return {};
  }
  return "truncated uuencoded data";
}

}  // namespace vorbask::archive
