// The text conversions behind the W exports.
#include "api/text.h"

#include <gtest/gtest.h>

namespace vorbask {
namespace {

TEST(Text, AsciiRoundTripsUnchanged) {
  const std::string ascii(200, 'p');
  const std::u16string wide(200, u'p');
  EXPECT_EQ(WideToAnsi(wide.c_str()), ascii);
  EXPECT_EQ(AnsiToWide(ascii.c_str()), wide);
  EXPECT_EQ(WideToAnsi(u"C:\\scan\\file.bin"), "C:\\scan\\file.bin");
}

TEST(Text, NullAndEmptyInputsGiveEmptyStrings) {
  EXPECT_EQ(WideToAnsi(nullptr), "");
  EXPECT_EQ(AnsiToWide(nullptr), u"");
  EXPECT_EQ(WideToAnsi(u""), "");
  EXPECT_EQ(AnsiToWide(""), u"");
}

#if !defined(_WIN32)
// Outside Windows the ANSI code page is UTF-8, where a UTF-16 unit can need
// three bytes: more than the input's length plus 15. The text is converted in
// full rather than cut.
TEST(Text, LongAnsiFormsAreNotCut) {
  const std::u16string euros(40, u'\u20AC');
  std::string expected;
  for (int i = 0; i < 40; ++i) expected += "\xE2\x82\xAC";
  EXPECT_EQ(WideToAnsi(euros.c_str()), expected);
  EXPECT_EQ(AnsiToWide(expected.c_str()), euros);
}
#endif

}  // namespace
}  // namespace vorbask
