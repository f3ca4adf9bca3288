// The patterns of scan --exclude and --exclude-dir.
#include "scanner/glob.h"

#include <gtest/gtest.h>

namespace vorbask::tool {
namespace {

// The third argument false asks for exact case, and each pattern must match the whole text. '*'
// matches nothing and crosses '/'. '?' takes one UTF-8 character, not one byte. "[!" and "[^" both
// negate. ']' first in a class and '-' last are literal. An unclosed '[' and a backslash-escaped
// character are literal.
TEST(Glob, Matches) {
  const struct {
    const char* pattern;
    const char* text;
    bool matches;
  } cases[] = {
      {"*.log", "a.log", true},
      {"*.log", "a.log.1", false},
      {"*.log", ".log", true},
      {"*", "", true},
      {"", "", true},
      {"", "a", false},
      {"a*b*c", "axxbyyc", true},
      {"a*b*c", "axxbyyd", false},
      {"*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},  // no blow-up
      {"?.txt", "a.txt", true},
      {"?.txt", "ab.txt", false},
      {"?.txt", "\xC3\xA9.txt", true},  // one character, two bytes
      {"[abc].o", "b.o", true},
      {"[abc].o", "d.o", false},
      {"[a-c]x", "cx", true},
      {"[!a-c]x", "dx", true},
      {"[^a-c]x", "bx", false},
      {"[!a]", "\xC3\xA9", true},
      {"[]]", "]", true},
      {"[a-]", "-", true},
      {"[ab", "[ab", true},  // no closing bracket: literal
      {"\\*", "*", true},
      {"\\*", "a", false},
      {"*/.git/*", "src/.git/objects/x", true},  // '*' crosses '/'
      {"build/*", "src/build/x", false},         // the whole path must match
      {"*/build/*", "src/build/x", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GlobMatch(c.pattern, c.text, false), c.matches) << c.pattern << " " << c.text;
  }
}

// With folding on, ASCII letters compare without case in literals and in ranges, whichever side is
// upper case; a negated class still refuses the folded letter, so "[!b]" rejects "B".
TEST(Glob, FoldsAsciiCaseWhenAsked) {
  EXPECT_FALSE(GlobMatch("*.LOG", "a.log", false));
  EXPECT_TRUE(GlobMatch("*.LOG", "a.log", true));
  EXPECT_TRUE(GlobMatch("[A-C].o", "b.o", true));
  EXPECT_TRUE(GlobMatch("[a-c].o", "B.o", true));
  EXPECT_FALSE(GlobMatch("[!b].o", "B.o", true));
}

}  // namespace
}  // namespace vorbask::tool
