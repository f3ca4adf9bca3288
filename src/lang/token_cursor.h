// The parser's view of a token list: one token at a time, with the failure
// state of the statement being read. The first error of a statement is
// reported; after it every step returns at once, so that a statement yields
// one message however it goes on.
#ifndef VORBASK_LANG_TOKEN_CURSOR_H_
#define VORBASK_LANG_TOKEN_CURSOR_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lang/diagnostics.h"
#include "lang/lexer.h"
#include "lang/syntax.h"

namespace vorbask::lang {

class TokenCursor {
 public:
  TokenCursor(const std::vector<Token>& tokens, Diagnostics& diagnostics)
      : tokens_(tokens), diagnostics_(diagnostics) {}

  const Token& Peek(size_t ahead = 0) const {
    return tokens_[std::min(pos_ + ahead, tokens_.size() - 1)];
  }
  bool At(TokenKind kind) const { return Peek().kind == kind; }
  bool AtWord(std::string_view word) const { return At(TokenKind::kWord) && Peek().text == word; }
  // The current token, moving past it (never past the end token). A token the
  // lexer found damaged fails the statement without a further message.
  const Token& Advance();
  size_t position() const { return pos_; }

  bool failed() const { return failed_; }
  void StartStatement() { failed_ = false; }
  // Reports message unless the statement has failed already or the lexer
  // has reported a problem at the token next.
  void Fail(Location at, const std::string& message);
  // "expected <what>, found <the current token>", and the hint if any.
  void FailExpected(const std::string& what, const std::string& hint = "");

  // Moves past a token of this kind, or fails.
  bool Expect(TokenKind kind, const char* what);
  // Moves past this word if it is next.
  bool AcceptWord(std::string_view word);

  // An integer from 0 to limit, written as decimal or 0x hex.
  std::optional<uint64_t> Unsigned(const std::string& what, uint64_t limit);
  std::optional<uint32_t> U32(const std::string& what);
  // One or more strings and byte blocks, joined.
  ByteString Bytes(const std::string& what);

 private:
  const std::vector<Token>& tokens_;
  Diagnostics& diagnostics_;
  size_t pos_ = 0;
  bool failed_ = false;
};

}  // namespace vorbask::lang

#endif  // VORBASK_LANG_TOKEN_CURSOR_H_
