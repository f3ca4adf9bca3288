/*
 * Gives the parser lookahead over the lexer's tokens, held in a window that Peek grows on demand
 * and StartStatement trims, plus a failed flag for the statement being read. Tokens are numbered
 * from the start of the file: pos_ is the current token's number and base_ the number of
 * window_.front(). Once a statement fails, Expect, AcceptWord, Unsigned and Bytes return at once
 * without reading, and only StartStatement clears that state.
 */
#include "lang/token_cursor.h"

#include "lang/numbers.h"

namespace vorbask::lang {

const Token& TokenCursor::Peek(size_t ahead) const {
  // Reads from the lexer until the wanted token is held or the end token has been read; asking
  // past the end gives that end token, the last one held.
  const size_t wanted = pos_ + ahead - base_;
  while (window_.size() <= wanted && (window_.empty() || window_.back().kind != TokenKind::kEnd)) {
    window_.push_back(tokens_.Next());
  }
  return window_[std::min(wanted, window_.size() - 1)];
}

const Token& TokenCursor::Advance() {
  const Token& t = Peek();
  if (t.damaged) failed_ = true;  // already reported by the lexer
  if (t.kind != TokenKind::kEnd) ++pos_;
  return t;
}

void TokenCursor::StartStatement() {
  failed_ = false;
  // Drops only the tokens before pos_, so the current token survives, and references to the
  // dropped ones no longer hold.
  while (base_ < pos_ && !window_.empty()) {
    window_.pop_front();
    ++base_;
  }
}

void TokenCursor::Fail(Location at, const std::string& message) {
  // A damaged token next means that the lexer has reported this place.
  if (!failed_ && !Peek().damaged) diagnostics_.Error(at, message);
  failed_ = true;
}

void TokenCursor::FailExpected(const std::string& what, const std::string& hint) {
  Fail(Peek().at, "expected " + what + ", found " + DescribeToken(Peek()) + hint);
}

bool TokenCursor::Expect(TokenKind kind, const char* what) {
  if (failed_) return false;
  if (At(kind)) {
    Advance();
    return true;
  }
  FailExpected(what);
  return false;
}

bool TokenCursor::AcceptWord(std::string_view word) {
  if (failed_ || !AtWord(word)) return false;
  Advance();
  return true;
}

std::optional<uint64_t> TokenCursor::Unsigned(const std::string& what, uint64_t limit) {
  if (failed_) return std::nullopt;
  if (!At(TokenKind::kNumber)) {
    FailExpected(what);
    return std::nullopt;
  }
  const Token& t = Advance();
  const std::optional<uint64_t> value =
      IsIntegerSyntax(t.text) ? ParseUnsigned(t.text) : std::nullopt;
  // The token is consumed before this check, so a number that is out of range or not an integer
  // still moves the cursor past it.
  if (!value || *value > limit) {
    Fail(t.at, what + " must be an integer from 0 to " + std::to_string(limit));
    return std::nullopt;
  }
  return value;
}

std::optional<uint32_t> TokenCursor::U32(const std::string& what) {
  const auto value = Unsigned(what, UINT32_MAX);
  return value ? std::optional<uint32_t>(static_cast<uint32_t>(*value)) : std::nullopt;
}

ByteString TokenCursor::Bytes(const std::string& what) {
  ByteString bytes;
  if (failed_) return bytes;
  if (!At(TokenKind::kString) && !At(TokenKind::kBytes)) {
    FailExpected(what + " (a string or a {byte block})");
    return bytes;
  }
  while (At(TokenKind::kString) || At(TokenKind::kBytes)) {
    const Token& t = Advance();
    bytes.insert(bytes.end(), t.bytes.begin(), t.bytes.end());
  }
  return bytes;
}

}  // namespace vorbask::lang
