// The help texts: how they are filled, and the manual page made from them,
// which must be the one kept in docs/man/.
#include "tools/vorbask/help_text.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <span>
#include <string_view>

#include "archive/archive_formats.h"
#include "support/module_loader.h"
#include "tools/vorbask/man_page.h"

namespace vorbask::tool {
namespace {

// A document that the build copies beside the tests, whole.
std::string CopiedDocument(const char* name) {
  std::ifstream in(testing::TestBinaryDirectory() / name, std::ios::binary);
  EXPECT_TRUE(in) << name << " was not copied beside the tests";
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool IsWordCharacter(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

// Whether word stands in text as a whole word.
bool HoldsWord(std::string_view text, std::string_view word) {
  for (size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
    const size_t end = at + word.size();
    if ((at == 0 || !IsWordCharacter(text[at - 1])) &&
        (end == text.size() || !IsWordCharacter(text[end]))) {
      return true;
    }
  }
  return false;
}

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
  EXPECT_EQ(CopiedDocument("vorbask.1"), ManPage())
      << "docs/man/vorbask.1 is out of date: make it with 'vorbask help --man'";
}

// The help of scan names the formats from archive_formats.h; docs/scan.md
// names them by hand, in its section on archives.
TEST(HelpText, TheScanPageNamesEveryArchiveFormat) {
  const std::string page = CopiedDocument("scan.md");
  const size_t start = page.find("\n## Inside archives\n");
  ASSERT_NE(start, std::string::npos) << "docs/scan.md has no section 'Inside archives'";
  const std::string_view section =
      std::string_view(page).substr(start, page.find("\n## ", start + 1) - start);
  using Names = std::span<const std::string_view>;
  for (const Names names : {Names(archive::kArchiveFormats), Names(archive::kCompressionFormats)}) {
    for (const std::string_view name : names) {
      EXPECT_TRUE(HoldsWord(section, name)) << "docs/scan.md, Inside archives, lacks " << name;
    }
  }
}

TEST(HelpText, HoldsWordFindsWholeWordsOnly) {
  EXPECT_TRUE(HoldsWord("cpio, ar and lha", "ar"));
  EXPECT_TRUE(HoldsWord("ar", "ar"));
  EXPECT_FALSE(HoldsWord("archives, rar", "ar"));
  EXPECT_FALSE(HoldsWord("uuencoded", "uuencode"));
}

}  // namespace
}  // namespace vorbask::tool
