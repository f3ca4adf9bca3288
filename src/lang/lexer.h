// Splits a rule source file into tokens. Comments (from '#' or "//" to the end
// of the line) and white space separate tokens and are dropped.
#ifndef VORBASK_LANG_LEXER_H_
#define VORBASK_LANG_LEXER_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "lang/diagnostics.h"

namespace vorbask::lang {

enum class TokenKind {
  kEnd,
  kWord,    // a name or a keyword; keywords with a hyphen (exact-case) are one word
  kNumber,  // 17, 0x11, 2.5, 1e-3 (without sign)
  kString,  // "text" with escapes, decoded into bytes
  kBytes,   // {4D 5A 90 00}, decoded into bytes
  kLeftParen,
  kRightParen,
  kComma,
  kSemicolon,
  kAssign,  // =
  kPlus,
  kMinus,
  kStar,
  kSlash,
  kCaret,
  kGreater,
  kGreaterEqual,
  kEqual,  // ==
  kLessEqual,
  kLess,
};

struct Token {
  TokenKind kind = TokenKind::kEnd;
  Location at;
  std::string text;            // words and numbers: as written
  std::vector<uint8_t> bytes;  // strings and byte blocks: the bytes they stand for
  // The lexer reported a problem in or just before this token; the parser
  // drops the statement without a further message.
  bool damaged = false;
};

class Lexer;

// The tokens of one file, one at a time, ending with a kEnd token. Malformed
// input (a stray character, a bad escape, an odd hex digit) is reported and
// skipped. The file must outlive the stream.
class TokenStream {
 public:
  TokenStream(const SourceFile& file, uint32_t fileIndex, Diagnostics& diagnostics);
  ~TokenStream();
  TokenStream(const TokenStream&) = delete;
  TokenStream& operator=(const TokenStream&) = delete;

  // The next token; the kEnd token at the end of the file, and again after.
  Token Next();

 private:
  std::unique_ptr<Lexer> lexer_;
};

// A short description of a token for messages: 'word', "string", end of file.
std::string DescribeToken(const Token& token);

}  // namespace vorbask::lang

#endif  // VORBASK_LANG_LEXER_H_
