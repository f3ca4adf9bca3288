// The help texts: how they are filled, and the manual page made from them,
// which must be the one kept in docs/man/.
#include "tools/vorbask/help_text.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "support/module_loader.h"
#include "tools/vorbask/man_page.h"

namespace vorbask::tool {
namespace {

TEST(HelpText, FillBreaksBetweenWordsAndKeepsLongWordsWhole) {
  EXPECT_EQ(Fill("one two three four", 2, 12), "  one two\n  three four\n");
  EXPECT_EQ(Fill("a  b", 0, 79), "a b\n");
  EXPECT_EQ(Fill("tiny averyveryverylongword x", 0, 10), "tiny\naveryveryverylongword\nx\n");
  EXPECT_EQ(Fill("", 4, 79), "");
}

TEST(HelpText, BlocksJoinProseLinesAndKeepIndentedLines) {
  const std::vector<TextBlock> blocks =
      SplitBlocks("first line\nsecond line\n\n  kept  as is\n  and this\nprose again\n\n\nlast");
  ASSERT_EQ(blocks.size(), 4u);
  EXPECT_FALSE(blocks[0].verbatim);
  EXPECT_EQ(blocks[0].lines, std::vector<std::string>({"first line second line"}));
  EXPECT_TRUE(blocks[1].verbatim);
  EXPECT_EQ(blocks[1].lines, std::vector<std::string>({"kept  as is", "and this"}));
  EXPECT_EQ(blocks[2].lines, std::vector<std::string>({"prose again"}));
  EXPECT_EQ(blocks[3].lines, std::vector<std::string>({"last"}));
}

// docs/man/vorbask.1 is copied beside the tests by the build. When the help
// texts change, the page is made again with
//   vorbask help --man > docs/man/vorbask.1
TEST(HelpText, TheManualPageInDocsIsTheOneTheHelpTextsMake) {
  std::ifstream in(testing::TestBinaryDirectory() / "vorbask.1", std::ios::binary);
  ASSERT_TRUE(in) << "docs/man/vorbask.1 was not copied beside the tests";
  const std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(kept, ManPage())
      << "docs/man/vorbask.1 is out of date: make it with 'vorbask help --man'";
}

}  // namespace
}  // namespace vorbask::tool
