// JSON text for the tool's machine-readable outputs.
#ifndef VORBASK_SCANNER_JSON_TEXT_H_
#define VORBASK_SCANNER_JSON_TEXT_H_

#include <string>
#include <string_view>

namespace vorbask::tool {

// text as a JSON string, quotes included: control characters, quotes and
// backslashes escaped, byte sequences that are not UTF-8 replaced by U+FFFD
// (JSON text is Unicode, so such bytes have no exact form).
std::string JsonString(std::string_view text);

}  // namespace vorbask::tool

#endif  // VORBASK_SCANNER_JSON_TEXT_H_
