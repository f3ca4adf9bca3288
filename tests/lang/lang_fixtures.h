// Helpers for the tests of the rule language: compiling text in memory and
// looking inside the result.
#ifndef VORBASK_TESTS_LANG_LANG_FIXTURES_H_
#define VORBASK_TESTS_LANG_LANG_FIXTURES_H_

#include <optional>
#include <string>
#include <vector>

#include "lang/compiler.h"
#include "lang/library_image.h"

namespace vorbask::testing {

// A fixed "now" for builds whose sources set no build time.
inline constexpr uint64_t kTestNow = 133'000'000'000'000'000;

// Options with now = kTestNow, no SOURCE_DATE_EPOCH, and the given changes.
lang::CompileOptions Options(std::optional<std::string> sourceDateEpoch = std::nullopt,
                             uint64_t now = kTestNow, bool warningsAsErrors = false);

// Compiles texts as files "a.vrs", "b.vrs", ...
lang::CompileResult CompileTexts(const std::vector<std::string>& texts,
                                 const lang::CompileOptions& options = Options());
lang::CompileResult CompileText(const std::string& text);

// The library built from text; fails the test (and yields an empty image)
// when the build fails.
lang::LibraryImage BuildImage(const std::string& text);

// The bytecode of `rule 1 r = <expression>;` next to signatures a (id 1),
// b (id 2) and c (id 3) and a rule x (id 9).
Bytes CodeOf(const std::string& expression);

// The diagnostics, formatted, for failure messages.
std::string Describe(const lang::CompileResult& result, const std::vector<std::string>& texts);

// The files of the default library, in build order.
std::vector<lang::SourceFile> SampleSources();

}  // namespace vorbask::testing

#endif  // VORBASK_TESTS_LANG_LANG_FIXTURES_H_
