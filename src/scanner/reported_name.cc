#include "scanner/reported_name.h"

#include "api/text.h"
#include "scanner/utf.h"

namespace vorbask::tool {

std::string ReportedName(const RuleRecord& rule) {
  const std::u16string wide = AnsiToWide(reinterpret_cast<const char*>(rule.name.get()));
  return Utf16ToUtf8(wide.c_str());
}

}  // namespace vorbask::tool
