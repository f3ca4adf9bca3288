// The parser's view of a file's tokens: one token at a time, read from the
// lexer as they are needed and let go at the start of each statement, with the failure
// state of the statement being read. The first error of a statement is
// reported; after it every step returns at once, so that a statement yields
// one message however it goes on.
#ifndef VORBASK_LANG_TOKEN_CURSOR_H_
#define VORBASK_LANG_TOKEN_CURSOR_H_

#include <cstdint>
#include <deque>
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
  TokenCursor(TokenStream& tokens, Diagnostics& diagnostics)
      : tokens_(tokens), diagnostics_(diagnostics) {}

  // The token `ahead` places on (the end token past the end). References to
  // tokens stay valid up to the next StartStatement.
  const Token& Peek(size_t ahead = 0) const;
  bool At(TokenKind kind) const { return Peek().kind == kind; }
  bool AtWord(std::string_view word) const { return At(TokenKind::kWord) && Peek().text == word; }
  // The current token, moving past it (never past the end token). A token the
  // lexer found damaged fails the statement without a further message.
  const Token& Advance();
  size_t position() const { return pos_; }

  bool failed() const { return failed_; }
  // Also lets go of the tokens before the current one.
  void StartStatement();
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
  TokenStream& tokens_;
  Diagnostics& diagnostics_;
  // The tokens read and still held: window_[i] is token number base_ + i.
  // Reading on as Peek asks is not a change that callers see.
  mutable std::deque<Token> window_;
  size_t base_ = 0;
  size_t pos_ = 0;  // the current token's number
  bool failed_ = false;
};

}  // namespace vorbask::lang

#endif  // VORBASK_LANG_TOKEN_CURSOR_H_
