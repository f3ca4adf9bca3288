// The search window and the patterns a library makes the engine search for:
// what `check` shows and when `build` warns that a few signatures slow every
// scan.
#include "lang/search_window.h"

#include <gtest/gtest.h>

#include "lang_fixtures.h"
#include "library/signature_library.h"

namespace vorbask {
namespace {

// `count` signatures with distinct patterns of `length` bytes, ids from
// `firstId`, each used by one reportable rule (so that nothing else warns).
std::string Signatures(int firstId, int count, size_t length) {
  std::string text;
  for (int id = firstId; id < firstId + count; ++id) {
    std::string pattern = "p" + std::to_string(id) + "-";
    pattern.resize(length, 'x');
    text += "signature " + std::to_string(id) + " = \"" + pattern + "\";\n";
    text += "rule " + std::to_string(id) + " reportable = sig(" + std::to_string(id) + ");\n";
  }
  return text;
}

TEST(SearchWindow, CheckShowsTheWindowAndThePatternsByLength) {
  const struct {
    const char* name;
    std::string source;
    std::string shown;
  } cases[] = {
      {"the shortest long pattern sets the window",
       Signatures(1, 2, 40) + Signatures(3, 1, 5) + Signatures(4, 1, 2),
       "search window: 5 bytes (the shortest pattern of 3 bytes or more; at most 256)\n"
       "patterns by length: 2 bytes: 1, 5 bytes: 1, 32-63 bytes: 2\n"},
      // A UTF-16 form is a pattern of its own: "ab" widens to 4 bytes.
      {"UTF-16 forms count", "signature 1 utf16 = \"ab\";\n" + Signatures(2, 1, 9),
       "search window: 4 bytes (the shortest pattern of 3 bytes or more; at most 256)\n"
       "patterns by length: 2 bytes: 1, 4 bytes: 1, 8-15 bytes: 1\n"},
      {"at most 256", Signatures(1, 1, 300),
       "search window: 256 bytes (the shortest pattern of 3 bytes or more; at most 256)\n"
       "patterns by length: 256 bytes or more: 1\n"},
      {"short patterns only", Signatures(1, 1, 1),
       "search window: none (no pattern of 3 bytes or more)\n"
       "patterns by length: 1 byte: 1\n"},
      {"no pattern at all", "rule 1 r reportable = 1;",
       "search window: none (no pattern of 3 bytes or more)\n"
       "patterns by length: none\n"},
  };
  for (const auto& c : cases) {
    const lang::LibraryImage image = testing::BuildImage(c.source);
    const SignatureLibraryPtr library = SignatureLibraryParse(
        image.container.data(), static_cast<uint32_t>(image.container.size()));
    ASSERT_NE(library, nullptr) << c.name;
    const std::optional<lang::PatternCensus> census = lang::TakePatternCensus(*library);
    ASSERT_TRUE(census) << c.name;
    EXPECT_EQ(lang::DescribePatternCensus(*census), c.shown) << c.name;
  }
}

// The window warning, or "" when there is none.
std::string WindowWarning(const std::string& source) {
  const lang::CompileResult result = testing::CompileText(source);
  EXPECT_TRUE(result.library) << testing::Describe(result, {source});
  for (const lang::Diagnostic& d : result.diagnostics) {
    if (d.message.find("search window") != std::string::npos) return d.message;
  }
  return "";
}

TEST(SearchWindow, BuildWarnsWhenAFewSignaturesShortenIt) {
  const std::string named =
      "signature 100 tiny = \"abc\"; signature 101 small utf16 = \"xy\";\n"
      "rule 100 r reportable = tiny or small;\n";
  const struct {
    const char* name;
    std::string source;
    std::string warning;  // "" for none
  } cases[] = {
      {"one short signature among ten", Signatures(1, 10, 20) + Signatures(11, 1, 4),
       "signature 11 (4 bytes) makes the search window of every scan 4 bytes; without it it "
       "would be 20 bytes"},
      // The second shortest is named too when only both together lift the
      // window, which takes twenty signatures to be "a few".
      {"two, one of them in UTF-16", named + Signatures(1, 18, 40),
       "signatures 'tiny' (3 bytes) and 'small' (4 bytes in UTF-16) make the search window of "
       "every scan 3 bytes; without them it would be 40 bytes"},
      {"too many to be a few", named + Signatures(1, 8, 40), ""},
      {"the window would not double", Signatures(1, 10, 7) + Signatures(11, 1, 4), ""},
      {"the window is long already", Signatures(1, 10, 100) + Signatures(11, 1, 32), ""},
      {"short patterns do not count", Signatures(1, 10, 20) + Signatures(11, 1, 2), ""},
      {"one signature alone", Signatures(1, 1, 3), ""},
  };
  for (const auto& c : cases) {
    const std::string warning = WindowWarning(c.source);
    if (c.warning.empty()) {
      EXPECT_EQ(warning, "") << c.name;
    } else {
      EXPECT_TRUE(warning.starts_with(c.warning)) << c.name << "\n" << warning;
    }
  }
}

}  // namespace
}  // namespace vorbask
