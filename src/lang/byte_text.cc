/*
 * Turns bytes into text in three forms: a quoted string with C-style escapes, a brace-enclosed
 * block of two-digit uppercase hex bytes, or bare hex digits. FormatByteString chooses between the
 * first two by how many bytes would need escaping.
 */
#include "lang/byte_text.h"

namespace vorbask::lang {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr size_t kBytesPerLine = 16;

void AppendHexByte(std::string& out, uint8_t byte) {
  out += kHexDigits[byte >> 4];
  out += kHexDigits[byte & 0xF];
}

bool IsPrintable(uint8_t byte) { return byte >= 0x20 && byte < 0x7F; }

// Whether a byte makes a quoted string harder to read: anything but
// printable ASCII and the common line and tab escapes.
bool IsUnreadable(uint8_t byte) {
  return !IsPrintable(byte) && byte != '\n' && byte != '\r' && byte != '\t';
}

}  // namespace

std::string FormatQuoted(std::span<const uint8_t> bytes) {
  std::string out = "\"";
  for (const uint8_t byte : bytes) {
    switch (byte) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case 0:
        out += "\\0";
        break;
      default:
        if (IsPrintable(byte)) {
          out += static_cast<char>(byte);
        } else {
          // Any other byte is written as \x and two uppercase hex digits, so 0x1B becomes \x1B.
          out += "\\x";
          AppendHexByte(out, byte);
        }
    }
  }
  return out + "\"";
}

std::string FormatHexBlock(std::span<const uint8_t> bytes, int indent) {
  // Up to 16 bytes stay on one line, as {41 42}; longer input starts a new line every 16 bytes,
  // indented two past indent, and closes the brace on its own line at indent.
  const bool wrap = bytes.size() > kBytesPerLine;
  const std::string lineStart = "\n" + std::string(static_cast<size_t>(indent) + 2, ' ');
  std::string out = "{";
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (wrap && i % kBytesPerLine == 0) {
      out += lineStart;
    } else if (i > 0) {
      out += ' ';
    }
    AppendHexByte(out, bytes[i]);
  }
  if (wrap) out += "\n" + std::string(static_cast<size_t>(indent), ' ');
  return out + "}";
}

std::string FormatByteString(std::span<const uint8_t> bytes, int indent) {
  size_t escaped = 0;
  for (const uint8_t byte : bytes) escaped += IsUnreadable(byte) ? 1 : 0;
  // A quarter or fewer unreadable bytes keeps the quoted form: with 8 bytes, 2 unreadable gives 8
  // <= 8 and quotes, while 3 gives 12 > 8 and a hex block.
  if (escaped * 4 <= bytes.size()) return FormatQuoted(bytes);
  return FormatHexBlock(bytes, indent);
}

std::string FormatHexDigits(std::span<const uint8_t> bytes) {
  std::string out;
  for (const uint8_t byte : bytes) AppendHexByte(out, byte);
  return out;
}

}  // namespace vorbask::lang
