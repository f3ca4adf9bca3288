// Byte strings as the rule language writes them: "quoted text" with escapes
// when the bytes are mostly readable, otherwise a {hex byte block}.
#ifndef VORBASK_LANG_BYTE_TEXT_H_
#define VORBASK_LANG_BYTE_TEXT_H_

#include <cstdint>
#include <span>
#include <string>

namespace vorbask::lang {

// "text": printable ASCII as itself, \\ \" \n \r \t \0 escaped, every other
// byte as \xHH.
std::string FormatQuoted(std::span<const uint8_t> bytes);

// {4D 5A 90 00}; beyond 16 bytes, 16 to a line, each line after the first
// indented by `indent` spaces plus two.
std::string FormatHexBlock(std::span<const uint8_t> bytes, int indent = 0);

// The quoted form when at most a quarter of the bytes are neither printable
// ASCII nor \n, \r or \t; else the hex block. The empty string is "".
std::string FormatByteString(std::span<const uint8_t> bytes, int indent = 0);

// Hex digits without spaces or braces (for JSON).
std::string FormatHexDigits(std::span<const uint8_t> bytes);

}  // namespace vorbask::lang

#endif  // VORBASK_LANG_BYTE_TEXT_H_
