// Errors and warnings: each kind at its exact position, every error of a file
// in one run, and the printed form.
#include <gtest/gtest.h>

#include "lang/byte_text.h"
#include "lang/suggestion.h"
#include "lang_fixtures.h"
#include "library/format.h"

namespace vorbask {
namespace {

// A line and column counted from 1. They are compared as a pair and printed as line:column in
// failure messages.
struct Position {
  uint32_t line = 0;
  uint32_t column = 0;
  bool operator==(const Position&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Position& p) {
  return out << p.line << ":" << p.column;
}

// Line and column of the `occurrence`-th (from 0) appearance of marker in an
// ASCII text.
Position PositionOf(const std::string& text, const std::string& marker, int occurrence = 0) {
  // Each later search starts one byte after the previous hit, so overlapping appearances are
  // counted too.
  size_t offset = text.find(marker);
  for (int i = 0; i < occurrence && offset != std::string::npos; ++i) {
    offset = text.find(marker, offset + 1);
  }
  // A marker that is missing from the text fails the test here.
  EXPECT_NE(offset, std::string::npos) << marker;
  // Searching back from the byte before the marker finds the newline that ends the previous line.
  // The guard keeps offset 0 from wrapping around.
  const size_t lineStart = text.rfind('\n', offset == 0 ? 0 : offset - 1);
  const auto line =
      static_cast<uint32_t>(std::count(text.begin(), text.begin() + offset, '\n') + 1);
  const size_t column = lineStart == std::string::npos ? offset + 1 : offset - lineStart;
  return {line, static_cast<uint32_t>(column)};
}

// The diagnostic's byte offset goes through the compiler's own FindLineColumn, so each case
// compares the compiler's position with one counted independently above.
Position PositionOf(const lang::Diagnostic& d, const std::string& text) {
  const lang::LineColumn lc = lang::FindLineColumn(text, d.location.offset);
  return {lc.line, lc.column};
}

struct DiagnosticCase {
  const char* name;
  std::string source;
  std::string marker;   // where the message points: the first appearance ...
  int occurrence;       // ... or a later one
  std::string message;  // a part of the message
};

// d has this severity, points at the case's marker and says its message.
void ExpectAsDescribed(const DiagnosticCase& c, const lang::Diagnostic& d,
                       lang::Severity severity) {
  EXPECT_EQ(d.severity, severity) << c.name;
  EXPECT_EQ(PositionOf(d, c.source), PositionOf(c.source, c.marker, c.occurrence)) << c.name;
  // Only part of the message has to appear, so the wording around it may change without breaking
  // the case.
  EXPECT_NE(d.message.find(c.message), std::string::npos) << c.name << ": " << d.message;
}

std::string Repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// Each case is written to produce exactly one error.
std::vector<DiagnosticCase> ErrorCases() {
  // This is one past the limit: the first 1 and 255 additions make 256 operands. The error is
  // expected at the 255th '+', which brings in the 256th operand.
  const std::string longSum = "rule 1 r = 1" + Repeat(" + 1", 255) + ";";
  // There are 300 parentheses, and the error falls on the 257th '(', the first one past 256
  // levels.
  const std::string deep = "rule 1 r = " + Repeat("(", 300) + "1" + Repeat(")", 300) + ";";
  // Each switch between '-' and '+' nests one level deeper, so this goes past the limit without a
  // single parenthesis.
  const std::string alternating = "rule 1 r = 1" + Repeat(" - 1 + 1", 150) + ";";
  return {
      {"stray character", "rule 1 r = 1 + 2 @;", "@", 0, "unexpected character"},
      {"unterminated string", "signature 1 s = \"abc\nrule 1 r = s;", "\"abc", 0,
       "unterminated string"},
      {"unknown escape", "signature 1 s = \"a\\qb\";", "\\q", 0, "unknown escape"},
      {"short \\x escape", "signature 1 s = \"\\x4\";", "\\x4", 0, "two hexadecimal digits"},
      {"odd digit in a byte block", "signature 1 s = {4D 5};", "5}", 0, "two hexadecimal digits"},
      {"unterminated byte block", "signature 1 s = {4D 5A", "{", 0, "unterminated byte block"},
      // One mistake, one message: the block ends where its statement does.
      {"byte block without '}' before a statement",
       "signature 1 s = {4D 5A\nrule 1 r reportable = s and 1;", "{", 0,
       "unterminated byte block: '}' expected"},
      {"byte block without '}' before ';'", "signature 1 s = {4D 5A;", "{", 0,
       "unterminated byte block"},
      {"wrong characters in a byte block", "signature 1 s = {4D zz 5A \"q\" xx};", "zz", 0,
       "hexadecimal digits expected"},
      // Pattern syntax of other signature languages: what it is, and what to do instead.
      {"wildcard byte", "signature 1 s = {4D 5A ?? 00};", "??", 0,
       "in a byte block, a wildcard byte (?\?) is not supported: the library format has no "
       "wildcards; split the pattern there into signatures and combine them in a rule"},
      {"single '?' wildcard", "signature 1 s = {4D ? 00};", "?", 0, "a wildcard byte (?\?)"},
      {"high half-byte wildcard", "signature 1 s = {4D 5A 4? 00};", "4?", 0,
       "a half-byte wildcard (4?) is not supported: the library format has no wildcards"},
      {"low half-byte wildcard", "signature 1 s = {4D ?A};", "?A", 0,
       "a half-byte wildcard (?D) is not supported"},
      {"gap of any length", "signature 1 s = {4D 5A * 00};", "*", 0,
       "a gap of any length (*) is not supported: the library format has no wildcards"},
      {"jump", "signature 1 s = {4D 5A [2-4] 00};", "[", 0,
       "a jump ([2-4]) is not supported: the library format has no wildcards"},
      {"negated byte", "signature 1 s = {4D ~00};", "~", 0,
       "a negated byte (~00) is not supported"},
      {"alternatives", "signature 1 s = {4D (5A | 90) 00};", "(", 0,
       "a choice of alternatives ((AA|BB)) is not supported: write a signature for each "
       "alternative and combine them in a rule ('a or b')"},
      {"one message for a block of wildcards", "signature 1 s = {?? ?? [1-2] 4?};\nrule 1 r = s;",
       "??", 0, "a wildcard byte (?\?)"},
      {"stray characters in a run", "rule 1 r = 1 @$% + 2;", "@", 0, "unexpected character"},
      {"byte not UTF-8 in a string", "signature 1 s = \"caf\xE9 \xE9\";", "\xE9", 0,
       "byte 0xE9 is not UTF-8 text (in a string, write it as \\xE9)"},
      {"byte not UTF-8 between tokens", "rule 1 r = 1 \xFF;", "\xFF", 0,
       "byte 0xFF is not UTF-8 text"},
      // Files that are not text at all: one message about the whole file.
      {"UTF-16 with its byte-order mark", std::string("\xFF\xFEr\0u\0l\0e\0", 10), "\xFF\xFE", 0,
       "not UTF-8 text: the file starts with the byte-order mark of UTF-16"},
      {"UTF-16 without a byte-order mark", std::string("r\0u\0l\0e\0", 8), "r", 0,
       "not UTF-8 text: the file holds NUL bytes"},
      {"a library file", std::string(kEnvelopeSignature.begin(), kEnvelopeSignature.end()) + "x",
       "\xCD", 0, "this is a library file, not rule source"},
      {"missing ';'", "signature 1 s = \"abcd\"\nrule 1 r = s;", "rule", 0, "expected ';'"},
      {"missing '='", "signature 1 s \"abcd\";", "\"abcd\"", 0, "expected '='"},
      {"not a statement", "1 + 2;", "1", 0, "expected a signature, a rule or a setting"},
      {"unknown name", "signature 1 s = \"abcd\"; rule 1 r = s and t;", "t;", 0,
       "no signature or rule is named 't'"},
      {"name used twice", "signature 1 s = \"abcd\"; rule 1 s = 1;", "s = 1", 0,
       "'s' is already the name of the signature at a.vrs:1:13"},
      {"second name", "signature 1 a b = \"x\";", "b =", 0, "a signature has one name"},
      {"mistyped attribute", "signature 1 s utf-16 = \"abcd\";", "utf-16", 0,
       "unknown attribute 'utf-16': did you mean 'utf16'?"},
      {"mistyped attribute where the name goes", "signature 1 exact-Case = \"abcd\";", "exact", 0,
       "unknown attribute 'exact-Case': did you mean 'exact-case'?"},
      {"mistyped rule attribute", "rule 1 r Reportable = 1;", "Reportable", 0,
       "unknown attribute 'Reportable': did you mean 'reportable'?"},
      {"mistyped setting", "build_time \"2024-01-01\";", "build_time", 0,
       "found 'build_time': did you mean 'build-time'?"},
      {"mistyped layout item", "layout total_size 1;", "total_size", 0,
       "did you mean 'total-size'?"},
      {"name close to a declared one", "signature 1 test_head = \"abcd\"; rule 1 r = tset_head;",
       "tset_head", 0, "no signature or rule is named 'tset_head': did you mean 'test_head'?"},
      {"id beyond 32 bits", "signature 4294967296 s = \"abcd\";", "4294967296", 0,
       "from 0 to 4294967295"},
      {"number out of range", "rule 1 r = 1e400;", "1e400", 0, "number out of range"},
      {"float out of range", "rule 1 r = float(1e39);", "1e39", 0, "out of range for a float"},
      {"bool byte beyond 255", "rule 1 r = bool(256);", "256", 0, "from 0 to 255"},
      {"comparisons chained", "rule 1 r = 1 < 2 < 3;", "< 3", 0, "comparisons do not chain"},
      {"op() with a constant opcode", "rule 1 r = op(0, 1);", "0,", 0, "constant or a reference"},
      {"op() with an unknown name", "rule 1 r = op(plus, 1);", "plus", 0,
       "expected an operation name"},
      {"reserved word in an expression", "rule 1 r = signature;", "signature;", 0, "reserved word"},
      {"attribute given twice", "signature 1 s utf16 utf16 = \"abcd\";", "utf16", 1,
       "'utf16' is given twice"},
      {"setting given twice", "build-time \"2024-01-01\";\nbuild-time \"2024-01-02\";",
       "build-time", 1, "build-time is already set at a.vrs:1:1"},
      {"impossible date", "build-time \"2024-02-30\";", "\"2024", 0, "YYYY-MM-DD"},
      {"256 operands", longSum, "+", 254, "at most 255 operands"},
      {"nested too deep", deep, "(", 256, "nested more than 256 levels"},
      // a - b + c is (a - b) + c: each change of operator nests one level
      {"operators alternating too often", alternating, "+", 128, "nested more than 256 levels"},
      {"fill without a layout", "fill 200 {01};", "fill", 0, "fill needs a layout"},
      {"header-reserved3 too long", "header-reserved3 {" + Repeat("01 ", 69) + "};",
       "header-reserved3", 0, "at most 68 bytes"},
      {"records beyond their section",
       "layout container-size 200 total-size 200 signature-section 128 10 rule-section 170 30;\n"
       "signature 1 s = \"abcd\"; rule 1 r = s;",
       "layout", 0, "the signature records take 28 bytes, more than the section's 10"},
      {"fill over a record",
       "layout container-size 300 total-size 300 signature-section 128 100 rule-section 228 72;\n"
       "signature 1 s = \"abcd\"; rule 1 r = s; fill 130 {01};",
       "fill", 0, "overlaps the signature records"},
      {"a layout the module rejects",
       "layout container-size 200 total-size 100 signature-section 128 0 rule-section 100 0;",
       "layout", 0,
       "the module would reject this library: the signature section [128, 128) ends beyond "
       "totalSize 100"},
      {"duplicate signature id", "signature 1 s = \"abcd\"; signature 1 t = \"efgh\";", "1 t", 0,
       "signature id 1 is already used by signature 's' at a.vrs:1:11: a reference to the id "
       "reads only one of them (write duplicate-id if both are meant)"},
      {"duplicate rule id", "rule 1 r = 1;\nrule 2 = 2;\nrule 1 = 3;", "1 =", 0,
       "rule id 1 is already used by rule 'r' at a.vrs:1:6"},
      {"records next to a container statement", "container {00};\nsignature 1 s = \"abcd\";",
       "signature", 0, "already gives every byte of the container"},
  };
}

// Warnings are dropped, so a case may also warn and still count as one error.
std::vector<lang::Diagnostic> Errors(const lang::CompileResult& result) {
  std::vector<lang::Diagnostic> errors;
  for (const lang::Diagnostic& d : result.diagnostics) {
    if (d.severity == lang::Severity::kError) errors.push_back(d);
  }
  return errors;
}

// Each mistake makes exactly one error (warnings may come with it).
TEST(Diagnostics, EachErrorAtItsPosition) {
  for (const DiagnosticCase& c : ErrorCases()) {
    const lang::CompileResult result = testing::CompileText(c.source);
    EXPECT_FALSE(result.library) << c.name;
    const std::vector<lang::Diagnostic> errors = Errors(result);
    // ASSERT stops the case before errors[0] is read when no error came. Describe prints every
    // diagnostic for the failure message.
    ASSERT_EQ(errors.size(), 1u) << c.name << "\n" << testing::Describe(result, {c.source});
    ExpectAsDescribed(c, errors[0], lang::Severity::kError);
  }
}

TEST(Diagnostics, SuggestionsOnlyForCloseWords) {
  const std::vector<std::string_view> names = {"head", "test_head", "tail", "exact-case"};
  const struct {
    const char* typed;
    const char* suggested;  // "" for none
  } cases[] = {
      {"haed", "head"},  // two letters swapped
      {"hea", "head"},   // one left out
      {"test_heads", "test_head"},
      {"EXACT_CASE", "exact-case"},  // only case, hyphens and underscores differ
      {"h", ""},                     // too short to guess from
      {"heat", "head"},              // the first of two equally close names
      {"toast_bread", ""},
      {"xyz", ""},
  };
  // An empty expected string means ClosestWord offers no suggestion.
  for (const auto& c : cases) {
    EXPECT_EQ(lang::ClosestWord(c.typed, names), c.suggested) << c.typed;
  }
}

TEST(Diagnostics, EveryErrorOfAFileInOneRun) {
  // The broken declaration of `a` is not reported again where `a` is used.
  const std::string text =
      "signature 1 a = \"abcd\"\n"
      "signature 2 b = {4D 5};\n"
      "rule 1 r = a and b and c;\n"
      "rule 2 q = 1 +;\n"
      "rule 3 fine = b;\n";
  const lang::CompileResult result = testing::CompileText(text);
  EXPECT_FALSE(result.library);
  // Exactly four diagnostics are expected, so no warning may appear here either.
  ASSERT_EQ(result.diagnostics.size(), 4u) << testing::Describe(result, {text});
  const Position expected[] = {PositionOf(text, "signature 2"), PositionOf(text, "5}"),
                               PositionOf(text, "c;"), PositionOf(text, ";\nrule 3")};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(PositionOf(result.diagnostics[i], text), expected[i]) << i;
  }
}

TEST(Diagnostics, AcrossFilesEachErrorNamesItsFile) {
  const std::vector<std::string> texts = {"rule 1 r = nowhere;", "signature 1 s = \"\\q\";"};
  const lang::CompileResult result = testing::CompileTexts(texts);
  // The sources are named a.vrs and b.vrs in order. nowhere starts at column 12 of the first, and
  // the backslash of \q is at column 18 of the second.
  const std::string printed = testing::Describe(result, texts);
  EXPECT_NE(printed.find("a.vrs:1:12: error: no signature or rule is named 'nowhere'"),
            std::string::npos)
      << printed;
  EXPECT_NE(printed.find("b.vrs:1:18: error: unknown escape"), std::string::npos) << printed;
}

TEST(Diagnostics, PrintedWithTheLineAndACaret) {
  const struct {
    const char* name;
    std::string text;
    std::string printed;
  } cases[] = {
      {"tabs and UTF-8 before the column", "# comment\n\trule 1 r \"\xC3\xA9\" = zz;\n",
       "a.vrs:2:17: error: no signature or rule is named 'zz'\n"
       "\trule 1 r \"\xC3\xA9\" = zz;\n"
       "\t               ^\n"},
      // The terminal gets no byte of the file that could act on it: control
      // characters, bytes that are not UTF-8 (here in a comment, where they
      // are allowed) and characters that reorder the line are escaped, and
      // the caret counts the escapes.
      {"raw bytes escaped", "signature 1 s = \"\x1B[2J\xE2\x80\xAE\" zz; # caf\xE9\r\n",
       "a.vrs:1:25: error: expected ';', found 'zz'\n"
       "signature 1 s = \"\\x1B[2J\\u202E\" zz; # caf\\xE9\n"
       "                                ^\n"},
      {"a byte-order mark takes no column", "\xEF\xBB\xBFrule 1 r = zz;",
       "a.vrs:1:12: error: no signature or rule is named 'zz'\n"
       "rule 1 r = zz;\n"
       "           ^\n"},
      {"a file that is not text", std::string("rule\0", 5),
       "a.vrs: error: not UTF-8 text: the file holds NUL bytes (a binary file, or UTF-16 text)\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(testing::Describe(testing::CompileText(c.text), {c.text}), c.printed) << c.name;
  }
}

// The line starts a file keeps (so that many messages cost one pass) give
// every offset the line and column that counting from the start gives.
TEST(Diagnostics, LineStartsAgreeWithCounting) {
  // The text mixes a byte-order mark, CRLF, empty lines, a tab and a two-byte character: the
  // places where an index of line starts and plain counting could disagree.
  const std::string text = "\xEF\xBB\xBFrule 1\r\n\n\tcaf\xC3\xA9 = x;\n\n# end\n";
  const lang::SourceFile file{"a.vrs", text};
  // The loop runs to one past the end of the text, so offsets at and beyond the end must also get
  // the same answer from both.
  for (uint32_t offset = 0; offset <= text.size() + 1; ++offset) {
    const lang::LineColumn counted = lang::FindLineColumn(text, offset);
    // This overload takes the SourceFile with its kept line starts, while the one above counts
    // from the start of the string.
    const lang::LineColumn indexed = lang::FindLineColumn(file, offset);
    EXPECT_EQ(Position({indexed.line, indexed.column}), Position({counted.line, counted.column}))
        << offset;
  }
}

TEST(Diagnostics, AByteOrderMarkIsSkipped) {
  // The fixed build-time keeps the two compiles from differing by time, so equal results show that
  // the mark changes nothing.
  const std::string text = "build-time \"2024-01-01\"; signature 1 s = \"abcd\";";
  const lang::CompileResult plain = testing::CompileText(text);
  const lang::CompileResult marked = testing::CompileText("\xEF\xBB\xBF" + text);
  ASSERT_TRUE(plain.library);
  // Comparing the optionals also compares the bytes when both hold a library.
  EXPECT_EQ(marked.library, plain.library);
}

std::vector<DiagnosticCase> WarningCases() {
  // The base declares a used signature and a reportable rule, so neither warning about the whole
  // library appears and the case's own warning comes first.
  const std::string base = "signature 1 s = \"abcd\"; rule 1 r reportable = s;\n";
  // The threshold cases compare against 0.501: 0.3 falls below it and is never reported, while
  // 0.501 + 0 folds to 0.501 and is reported for every file. "1 > 2" folds to 0.
  return {
      {"duplicate-id on a signature with a new id", base + "signature 2 t duplicate-id = \"efgh\";",
       "2 t", 0, "duplicate-id, but no earlier signature has the id 2"},
      {"undefined signature id", base + "rule 2 u = sig(99);", "sig(99)", 0,
       "no signature has the id 99"},
      {"undefined rule id", base + "rule 2 u = rule(99);", "rule(99)", 0, "no rule has the id 99"},
      {"undefined id in raw code", base + "rule 2 u code {FE FF FF FF 63 00 00 00};", "{FE", 0,
       "no signature has the id 99"},
      {"self-reference through a chain", base + "rule 2 u = v; rule 3 v = 1 + u;", "u = v", 0,
       "rule 'u' refers to itself: u -> v -> u"},
      {"direct self-reference", base + "rule 2 u = u;", "u = u", 0,
       "rule 'u' refers to itself: u -> u"},
      {"unused signature", base + "signature 2 t = \"efgh\";", "t =", 0,
       "signature 't' is not used by any rule"},
      {"one-byte pattern", base + "signature 2 t = \"e\"; rule 2 u = t;", "\"e\"", 0,
       "a pattern of 1 byte is tried at every position of every scan"},
      {"two-byte pattern", base + "signature 2 t = {00 01}; rule 2 u = t;", "{00", 0,
       "a pattern of 2 bytes"},
      {"empty pattern", base + "signature 2 t = \"\"; rule 2 u = t;", "\"\";", 0,
       "an empty pattern is never searched for"},
      {"constant reportable rule", base + "rule 2 u reportable = 0.3;", "0.3", 0,
       "rule 'u' is reportable but always 0.3, below the detection threshold 0.501"},
      {"reportable rule that always fires", base + "rule 2 u reportable = 0.501 + 0;", "0.501", 0,
       "rule 'u' is reportable but always 0.501: it is reported for every file scanned"},
      {"constant comparison", base + "rule 2 u reportable = 1 > 2;", "1 > 2", 0, "always 0,"},
      {"constant NaN", base + "rule 2 u reportable = double(nan);", "double", 0, "always NaN"},
  };
}

// Warnings alone still leave a library.
TEST(Diagnostics, EachWarningAtItsPosition) {
  for (const DiagnosticCase& c : WarningCases()) {
    const lang::CompileResult result = testing::CompileText(c.source);
    EXPECT_TRUE(result.library) << c.name;
    ASSERT_FALSE(result.diagnostics.empty()) << c.name;
    // Only the first diagnostic is checked, so a case may warn more than once.
    ExpectAsDescribed(c, result.diagnostics[0], lang::Severity::kWarning);
  }
}

TEST(Diagnostics, RulesThatDependOnTheScanAreNotWarnedAbout) {
  // Both rules read s, whose value comes from the scan, so neither is constant, and 0.501 * s is
  // not flagged as always at the threshold.
  const std::string text =
      "signature 1 s = \"abcd\"; rule 1 a reportable = s; rule 2 b reportable = 0.501 * s;";
  const lang::CompileResult result = testing::CompileText(text);
  EXPECT_TRUE(result.library);
  EXPECT_TRUE(result.diagnostics.empty()) << testing::Describe(result, {text});
}

// Warnings about the library as a whole have no position.
TEST(Diagnostics, EmptyLibraries) {
  // This library is built normally, and its container bytes are written back as a container
  // statement in the last case.
  const lang::LibraryImage built = testing::BuildImage("signature 1 s = \"abcd\"; rule 1 r = s;");
  const struct {
    const char* name;
    std::string source;
    std::vector<std::string> warnings;
  } cases[] = {
      {"nothing at all",
       "build-time \"2024-01-01\";",
       {"the library holds no signature: its rules can only have constant values",
        "the library holds no reportable rule: no scan can report anything"}},
      {"no reportable rule",
       "signature 1 s = \"abcd\"; rule 1 r = s;",
       {"the library holds no reportable rule: no scan can report anything"}},
      // The records are inside the container, where these checks do not look.
      {"a container statement", "container " + lang::FormatHexBlock(built.container) + ";", {}},
  };
  // Only diagnostics without a position are collected, in order. A case without any such warning
  // expects an empty list.
  for (const auto& c : cases) {
    const lang::CompileResult result = testing::CompileText(c.source);
    EXPECT_TRUE(result.library) << c.name;
    std::vector<std::string> global;
    for (const lang::Diagnostic& d : result.diagnostics) {
      if (!d.located) global.push_back(d.message);
    }
    EXPECT_EQ(global, c.warnings) << c.name;
  }
}

// Warnings come with errors too, as far as the statements that compiled can
// tell: not those about the declarations as a whole.
TEST(Diagnostics, WarningsAlongsideErrors) {
  const std::string text =
      "signature 1 s = \"ab\";\n"               // two bytes: warned about
      "signature 2 unused = \"abcd\";\n"        // used by the rule that failed?
      "rule 1 r reportable = s and nowhere;\n"  // the error
      "rule 2 u reportable = 0.2;\n"            // constant: warned about
      "rule 3 v reportable = nowhere;\n";       // not known to be constant
  // The expected list is in source order, with warnings between errors. Signature 2 gets no unused
  // warning because rule 1 failed and might have used it, and no warning about the library as a
  // whole appears.
  const lang::CompileResult result = testing::CompileText(text);
  EXPECT_FALSE(result.library);
  std::vector<std::pair<lang::Severity, Position>> seen;
  for (const lang::Diagnostic& d : result.diagnostics) {
    seen.push_back({d.severity, PositionOf(d, text)});
  }
  const std::vector<std::pair<lang::Severity, Position>> expected = {
      {lang::Severity::kWarning, PositionOf(text, "\"ab\"")},
      {lang::Severity::kError, PositionOf(text, "nowhere")},
      {lang::Severity::kWarning, PositionOf(text, "0.2")},
      {lang::Severity::kError, PositionOf(text, "nowhere", 1)},
  };
  EXPECT_EQ(seen, expected) << testing::Describe(result, {text});
}

TEST(Diagnostics, WerrorFailsTheBuildOnAWarning) {
  const std::string text =
      "signature 1 s = \"abcd\"; signature 2 t = \"efgh\"; rule 1 r reportable = s;";
  const lang::CompileResult lenient = testing::CompileText(text);
  EXPECT_TRUE(lenient.library);
  // The third Options argument turns warnings into errors, so the unused signature t gives one
  // error and no library is built.
  const lang::CompileResult strict =
      testing::CompileTexts({text}, testing::Options(std::nullopt, testing::kTestNow, true));
  EXPECT_FALSE(strict.library);
  ASSERT_EQ(strict.diagnostics.size(), 1u);
  EXPECT_EQ(strict.diagnostics[0].severity, lang::Severity::kError);
}

// Past the first few warnings of a kind, the rest are counted on one line;
// kinds below the limit and errors are printed whole, and the closing count
// still counts every warning. Under --werror the summary counts errors.
TEST(Diagnostics, RepeatedWarningsAreSummarised) {
  // That many unused signatures are declared, numbered from 2. Signature 99 is two bytes long and
  // used, which adds one warning of another kind. Signature 1 is used even though it is declared
  // last.
  const size_t unused = lang::kShownPerKind + 3;
  std::string text = "rule 1 r reportable = sig(1) and sig(99);\nsignature 99 = \"ab\";\n";
  for (size_t i = 0; i < unused; ++i) {
    text += "signature " + std::to_string(i + 2) + " = \"efgh\";\n";
  }
  text += "signature 1 s = \"abcd\";\n";
  for (const bool werror : {false, true}) {
    const lang::CompileResult result =
        testing::CompileTexts({text}, testing::Options(std::nullopt, testing::kTestNow, werror));
    // Every warning stays in the result, and only the printing summarises: unused + 1 diagnostics.
    ASSERT_EQ(result.diagnostics.size(), unused + 1) << werror;
    const std::string printed = testing::Describe(result, {text});
    const auto count = [&](const std::string& part) {
      size_t n = 0;
      for (size_t at = printed.find(part); at != std::string::npos; at = printed.find(part, at + 1))
        ++n;
      return n;
    };
    // The "is " and the newline match only the full messages, not the summary line, which ends
    // with "signatures not used by any rule".
    EXPECT_EQ(count("is not used by any rule\n"), lang::kShownPerKind) << printed;
    EXPECT_EQ(count("a pattern of 2 bytes"), 1u) << printed;
    const std::string summary = std::string(werror ? "vorbask: error: 3 more errors"
                                                   : "vorbask: warning: 3 more warnings") +
                                " not shown: signatures not used by any rule\n";
    EXPECT_EQ(count(summary), 1u) << printed;
    // The totals assume 14 diagnostics: the 13 unused signatures plus the two-byte pattern. That
    // makes kShownPerKind 10, with 3 summarised. Under --werror the same 14 count as errors.
    EXPECT_EQ(lang::FormatSummary(result.diagnostics),
              werror ? "14 errors, 0 warnings\n" : "0 errors, 14 warnings\n");
  }
}

TEST(Diagnostics, TheSamplesBuildCleanly) {
  // With the third argument true, any warning would fail the samples, so they must compile with no
  // diagnostic at all.
  const lang::CompileResult result =
      lang::CompileLibrary(testing::SampleSources(), testing::Options(std::nullopt, 0, true));
  EXPECT_TRUE(result.library);
  EXPECT_TRUE(result.diagnostics.empty())
      << lang::FormatDiagnostics(testing::SampleSources(), result.diagnostics);
}

}  // namespace
}  // namespace vorbask
