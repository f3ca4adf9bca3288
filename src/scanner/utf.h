// UTF-8 and UTF-16 conversions of the tool, which works in UTF-8 and talks to
// the module's UTF-16 exports. Invalid input becomes U+FFFD.
#ifndef VORBASK_SCANNER_UTF_H_
#define VORBASK_SCANNER_UTF_H_

#include <string>
#include <string_view>

namespace vorbask::tool {

std::u16string Utf8ToUtf16(std::string_view text);
// A NUL-terminated UTF-16 string (null reads as empty) as UTF-8.
std::string Utf16ToUtf8(const char16_t* text);
// text with every byte sequence that is not well-formed UTF-8 replaced by
// U+FFFD (one per maximal invalid part, as the Unicode standard recommends).
std::string ValidUtf8(std::string_view text);

}  // namespace vorbask::tool

#endif  // VORBASK_SCANNER_UTF_H_
