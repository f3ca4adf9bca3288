// The two text conversions of the exported interface, between NUL-terminated
// UTF-16 and the ANSI code page. A null input yields the empty string.
#ifndef VORBASK_API_TEXT_H_
#define VORBASK_API_TEXT_H_

#include <cstddef>
#include <string>

namespace vorbask {

// The ANSI form of text. Converted in full: when it needs more than the
// usual buffer (the input's length and a few spare bytes; double-byte code
// pages) a larger one is used, so a path is never cut short.
std::string WideToAnsi(const char16_t* text);

// The UTF-16 form of text.
std::u16string AnsiToWide(const char* text);

// Units that AnsiToWideInto needs for an ANSI text of ansiLength bytes: one
// per byte (no code page yields more) and the spare positions.
size_t WideCapacity(size_t ansiLength) noexcept;

// The UTF-16 form of text written into buffer, NUL-terminated, without
// allocating; capacity must be at least WideCapacity of text's length. Yields
// buffer.
const char16_t* AnsiToWideInto(const char* text, char16_t* buffer, size_t capacity) noexcept;

}  // namespace vorbask

#endif  // VORBASK_API_TEXT_H_
