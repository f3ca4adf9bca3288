/*
 * Reads the stored name bytes as a C string, converts them to UTF-16 and then to UTF-8.
 */
#include "scanner/reported_name.h"

#include "api/text.h"
#include "scanner/utf.h"

namespace vorbask::tool {

std::string ReportedName(const SignatureLibrary& library, const RuleRecord& rule) {
  const std::u16string wide = AnsiToWide(reinterpret_cast<const char*>(library.Name(rule)));
  return Utf16ToUtf8(wide.c_str());
}

}  // namespace vorbask::tool
