// The ANSI <-> UTF-16 conversions. Outside Windows the ANSI code page is
// UTF-8 and these are our own converters; on Windows they are the system's,
// and the cases below hold for any code page that has ASCII.
#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"

namespace vorbask::platform {
namespace {

std::u16string ToUtf16(const std::string& text) {
  const int32_t n = AnsiToUtf16(text.data(), static_cast<int32_t>(text.size()), nullptr, 0);
  std::u16string out(static_cast<size_t>(n), u'\0');
  EXPECT_EQ(AnsiToUtf16(text.data(), static_cast<int32_t>(text.size()), out.data(), n), n);
  return out;
}

std::string ToAnsi(const std::u16string& text) {
  const int32_t n = Utf16ToAnsi(text.data(), static_cast<int32_t>(text.size()), nullptr, 0);
  std::string out(static_cast<size_t>(n), '\0');
  EXPECT_EQ(Utf16ToAnsi(text.data(), static_cast<int32_t>(text.size()), out.data(), n), n);
  return out;
}

TEST(TextConversion, AsciiBothWays) {
  EXPECT_EQ(ToUtf16("Hello, world"), u"Hello, world");
  EXPECT_EQ(ToAnsi(u"Hello, world"), "Hello, world");
  EXPECT_EQ(ToUtf16(std::string("a\0b", 3)), std::u16string(u"a\0b", 3));
}

TEST(TextConversion, TerminatedSourceCountsTheTerminator) {
  char16_t out[8];
  EXPECT_EQ(AnsiToUtf16("abc", -1, out, 8), 4);
  EXPECT_EQ(out[3], u'\0');
  char narrow[8];
  EXPECT_EQ(Utf16ToAnsi(u"abc", -1, narrow, 8), 4);
  EXPECT_STREQ(narrow, "abc");
}

TEST(TextConversion, TooSmallDestinationFails) {
  char16_t out[2];
  EXPECT_EQ(AnsiToUtf16("abc", -1, out, 2), 0);
  char narrow[2];
  EXPECT_EQ(Utf16ToAnsi(u"abc", -1, narrow, 2), 0);
  EXPECT_EQ(AnsiToUtf16(nullptr, -1, out, 2), 0);
}

#if !defined(_WIN32)
// Our UTF-8 converter: the ANSI code page outside Windows.
TEST(TextConversion, Utf8AnsiCodePage) {
  EXPECT_EQ(ToUtf16("gr\xC3\xBC\xC3\x9F"), u"gr\u00FC\u00DF");
  EXPECT_EQ(ToUtf16("\xF0\x9F\x98\x80"), u"\U0001F600");
  EXPECT_EQ(ToAnsi(u"\u20AC\U0001F600"), "\xE2\x82\xAC\xF0\x9F\x98\x80");
}

TEST(TextConversion, InvalidSequencesBecomeReplacementCharacters) {
  struct Case {
    std::string utf8;
    std::u16string utf16;
  };
  const Case cases[] = {
      {"a\xFF"
       "b",
       u"a\uFFFDb"},          // byte that never starts a sequence
      {"a\xC3", u"a\uFFFD"},  // truncated at the end
      {"\xE2\x82"
       "x",
       u"\uFFFDx"},                                       // truncated in the middle
      {"\xC0\xAF", u"\uFFFD\uFFFD"},                      // overlong
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},            // encoded surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
  };
  for (const Case& c : cases) EXPECT_EQ(ToUtf16(c.utf8), c.utf16) << c.utf8;
  // A lone surrogate in UTF-16 has no UTF-8 form either.
  EXPECT_EQ(ToAnsi(std::u16string(1, u'\xD800') + u"x"), "\xEF\xBF\xBDx");
}
#endif

}  // namespace
}  // namespace vorbask::platform
