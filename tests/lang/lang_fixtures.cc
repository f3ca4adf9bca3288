/*
 * Compiles in-memory texts for the rule-language tests and reads the results back, reporting
 * problems as gtest failures rather than aborting. Texts become files named by position and are
 * compiled under fixed options. BuildImage turns the compiled bytes into an image. CodeOf wraps an
 * expression in a small fixed library and returns that rule's bytecode. SampleSources loads the
 * sample files from disk in the order SampleSourcePaths gives.
 */
#include "lang_fixtures.h"

#include <gtest/gtest.h>

#include "platform/files.h"
#include "support/sample_sources.h"

namespace vorbask::testing {
namespace {

// Names follow position, so texts[2] becomes "c.vrs". Describe rebuilds the same list, so the file
// names in formatted diagnostics match the ones the compiler saw.
std::vector<lang::SourceFile> Files(const std::vector<std::string>& texts) {
  std::vector<lang::SourceFile> files;
  for (size_t i = 0; i < texts.size(); ++i) {
    files.push_back({std::string(1, static_cast<char>('a' + i)) + ".vrs", texts[i]});
  }
  return files;
}

}  // namespace

lang::CompileOptions Options(std::optional<std::string> sourceDateEpoch, uint64_t now,
                             bool warningsAsErrors) {
  lang::CompileOptions options;
  options.sourceDateEpoch = std::move(sourceDateEpoch);
  options.now = now;
  options.warningsAsErrors = warningsAsErrors;
  return options;
}

lang::CompileResult CompileTexts(const std::vector<std::string>& texts,
                                 const lang::CompileOptions& options) {
  return lang::CompileLibrary(Files(texts), options);
}

// Compiles with the default Options(): kTestNow as now, no SOURCE_DATE_EPOCH and warnings left as
// warnings.
lang::CompileResult CompileText(const std::string& text) { return CompileTexts({text}); }

std::string Describe(const lang::CompileResult& result, const std::vector<std::string>& texts) {
  return lang::FormatDiagnostics(Files(texts), result.diagnostics);
}

lang::LibraryImage BuildImage(const std::string& text) {
  const lang::CompileResult result = CompileText(text);
  EXPECT_TRUE(result.library.has_value()) << Describe(result, {text});
  // The failed expectation already marks the test failed; returning an empty image lets the caller
  // carry on instead of dereferencing an empty optional.
  if (!result.library) return {};
  LibraryDiagnosis why;
  std::optional<lang::LibraryImage> image = lang::ReadLibraryImage(*result.library, &why);
  EXPECT_TRUE(image.has_value()) << DescribeLibraryDiagnosis(why);
  return image ? std::move(*image) : lang::LibraryImage{};
}

Bytes CodeOf(const std::string& expression) {
  const std::string text =
      "signature 1 a = \"aaaa\"; signature 2 b = \"bbbb\"; signature 3 c = \"cccc\";\n"
      "rule 9 x = 0;\n"
      "rule 1 r = " +
      expression + ";\n";
  const lang::LibraryImage image = BuildImage(text);
  // Index 1 is r, the second rule in the text after x; if the image holds any other number of
  // rules, empty bytes come back and fail any comparison with expected code.
  return image.records.rules.size() == 2 ? image.records.rules[1].code : Bytes();
}

std::vector<lang::SourceFile> SampleSources() {
  std::vector<lang::SourceFile> files;
  for (const std::string& path : SampleSourcePaths()) {
    std::string error;
    const auto text = platform::ReadWholeFile(path, &error);
    EXPECT_TRUE(text.has_value()) << path << ": " << error;
    // An unreadable file is reported and skipped, so the remaining samples still load.
    if (text) files.push_back({path, std::string(text->begin(), text->end())});
  }
  return files;
}

}  // namespace vorbask::testing
