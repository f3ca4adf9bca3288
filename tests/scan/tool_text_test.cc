// The text conversions that decide whether the tool's output can be read
// back: UTF-8 checking, UTF-16 names from the module, JSON strings and
// layouts, and the escaping of control characters in text lines.
#include <gtest/gtest.h>

#include "scan/json_reader.h"
#include "scanner/json_text.h"
#include "scanner/json_writer.h"
#include "scanner/scan_output.h"
#include "scanner/utf.h"

namespace vorbask::tool {
namespace {

TEST(ToolText, ValidUtf8ReplacesEachIllFormedPartOnce) {
  const struct {
    std::string input;
    std::string expected;
  } cases[] = {
      {"plain", "plain"},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},                                     // never a lead byte
      {"\x80", "\xEF\xBF\xBD"},                  // stray continuation
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong: two parts
      {"\xE0\x80\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xE2\x82", "\xEF\xBF\xBD"},  // cut short: one part
      {"\xE2\x82x", "\xEF\xBF\xBDx"},
      {"\xEF\xBF\xBD", "\xEF\xBF\xBD"},  // U+FFFD itself stays
  };
  for (const auto& c : cases) EXPECT_EQ(ValidUtf8(c.input), c.expected) << c.input;
}

TEST(ToolText, Utf16RoundTripsAndLoneSurrogatesBecomeReplacements) {
  const std::string text = "Heur.\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80";
  EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(text).c_str()), text);
  EXPECT_EQ(Utf8ToUtf16("\xF0\x9F\x98\x80"), u"\xD83D\xDE00");
  EXPECT_EQ(Utf16ToUtf8(u"a\xD800"
                        "b"),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(Utf16ToUtf8(u"\xDC00"), "\xEF\xBF\xBD");
  EXPECT_EQ(Utf16ToUtf8(nullptr), "");
}

TEST(ToolText, JsonStringsReadBackExactly) {
  for (const std::string& text :
       {std::string("plain"), std::string("quote \" backslash \\ slash /"),
        std::string("line\nbreak\ttab\rcr\x01\x1F\x7F"), std::string("nul \0 inside", 12),
        std::string("\xC3\xBCn\xC3\xAF"
                    "code \xF0\x9F\x98\x80")}) {
    const auto value = testing::ParseJson(JsonString(text));
    ASSERT_TRUE(value.has_value()) << JsonString(text);
    EXPECT_EQ(value->text, text);
  }
  EXPECT_EQ(JsonString("caf\xE9"), "\"caf\xEF\xBF\xBD\"");
}

// dump --json is indented; a record of scan --json is one line, whatever it
// holds.
TEST(ToolText, JsonWriterLayouts) {
  const struct {
    JsonLayout layout;
    std::string expected;
  } cases[] = {
      {JsonLayout::kIndented,
       "{\n  \"a\": [\n    1,\n    \"x\\ny\"\n  ],\n  \"b\": {},\n  \"c\": null\n}\n"},
      {JsonLayout::kOneLine, "{\"a\":[1,\"x\\ny\"],\"b\":{},\"c\":null}\n"},
  };
  for (const auto& c : cases) {
    JsonWriter json(c.layout);
    json.BeginObject();
    json.Key("a");
    json.BeginArray();
    json.Number(1);
    json.String("x\ny");
    json.EndArray();
    json.Key("b");
    json.BeginObject();
    json.EndObject();
    json.Key("c");
    json.Null();
    json.EndObject();
    EXPECT_EQ(json.Finish(), c.expected);
  }
}

TEST(ToolText, ControlCharactersCannotBreakATextLine) {
  EXPECT_EQ(EscapeControl("a\nb\rc\x1B[2Jd\x7F\xC3\xA9"), "a\\x0Ab\\x0Dc\\x1B[2Jd\\x7F\xC3\xA9");
}

// The progress line and the summary count the same things under the same
// names.
TEST(ToolText, ProgressLineAndSummaryCountTheSame) {
  ScanTotals totals;
  totals.filesScanned = 3;
  totals.membersScanned = 5;
  totals.bytesScanned = 2048;
  totals.detections = 4;
  totals.filesWithDetections = 2;
  totals.skipped = 2;
  totals.errors = 1;
  const std::string progress = ProgressLine(totals, 1.0, "dir/file", 200);
  EXPECT_EQ(progress,
            "3 files scanned, 5 members, 2 skipped, 1 error, 2.0 KiB, 2.0 KiB/s, 4 detections: "
            "dir/file");
  const std::string summary = SummaryText(totals, {"lib.vlb", "", "", 1.0, false});
  for (const char* line :
       {"files scanned:  3\n", "members:        5 scanned inside archives\n", "skipped:        2\n",
        "errors:         1\n", "detections:     4 in 2 files\n"}) {
    EXPECT_NE(summary.find(line), std::string::npos) << line;
  }
  totals.membersScanned = 0;
  totals.skipped = 0;
  totals.errors = 0;
  EXPECT_EQ(ProgressLine(totals, 1.0, "", 200),
            "3 files scanned, 2.0 KiB, 2.0 KiB/s, 4 detections");
}

}  // namespace
}  // namespace vorbask::tool
