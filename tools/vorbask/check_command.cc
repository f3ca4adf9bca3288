// `check LIBRARY`: loads the file exactly as the module does and, when the
// module would reject it, names the check that failed with its values. The
// reasons are the loader's own.
#include "api/text.h"
#include "lang/build_time.h"
#include "lang/search_window.h"
#include "library/signature_library.h"
#include "tools/vorbask/command.h"
#include "tools/vorbask/utf.h"

namespace vorbask::tool {

int CheckCommand(const Arguments& args) {
  if (args.size() != 1 || args[0].empty() || args[0][0] == '-') {
    return Fail("usage: check LIBRARY");
  }
  const std::string& path = args[0];
  // The module opens a library through the ANSI form of its path; the tool's
  // arguments are UTF-8 (the same thing outside Windows).
  const std::string ansiPath = WideToAnsi(Utf8ToUtf16(path).c_str());
  LibraryDiagnosis why;
  const SignatureLibraryPtr library = SignatureLibraryLoad(ansiPath.c_str(), &why);
  if (library == nullptr) return Fail(path + ": " + DescribeLibraryDiagnosis(why));
  const std::optional<std::string> built = lang::FormatUtcTime(library->header.buildTime());
  std::printf("%s: the module loads this library: %zu signatures, %zu rules, built %s\n",
              path.c_str(), library->signatures.size(), library->rules.size(),
              built ? built->c_str() : "beyond the year 9999");
  if (const auto census = lang::TakePatternCensus(library->signatures)) {
    std::fputs(lang::DescribePatternCensus(*census).c_str(), stdout);
  }
  return kExitOk;
}

}  // namespace vorbask::tool
