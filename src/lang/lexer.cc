// The lexer reads the file once, left to right, a token at a time as the
// parser asks for them (so that a large file is never held as tokens whole).
// Strings and byte blocks are
// decoded here, so that the parser sees bytes. A problem is reported at its
// own character, and the lexer goes on after it so that one run reports the
// problems of every statement; but one mistake makes one message: after a
// problem, the lexer stays quiet up to the next ';' or line, and a byte block
// gone wrong is skipped to its '}', or ends at a ';' or at a word that starts
// a statement when its '}' is missing.
#include "lang/lexer.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <utility>

#include "lang/foreign_pattern.h"
#include "lang/source_text.h"
#include "lang/vocabulary.h"

namespace vorbask::lang {
namespace {

bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }
bool IsHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

int HexValue(char c) {
  if (IsDigit(c)) return c - '0';
  return std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
}

}  // namespace

class Lexer {
 public:
  Lexer(const SourceFile& file, uint32_t fileIndex, Diagnostics& diagnostics)
      : text_(file.text),
        file_(fileIndex),
        diagnostics_(diagnostics),
        pos_(ByteOrderMarkLength(file.text)) {}

  Token Read() {
    for (;;) {
      SkipSpaceAndComments();
      Token token;
      token.at = Here();
      if (pos_ >= text_.size()) return token;
      const size_t problemsBefore = problems_;
      if (Next(token)) {
        token.damaged = problems_ != problemsBefore || pendingDamage_;
        pendingDamage_ = false;
        if (token.kind == TokenKind::kSemicolon) quiet_ = false;
        return token;
      }
      pendingDamage_ = true;  // a skipped character damages what follows
    }
  }

 private:
  Location Here() const { return At(pos_); }
  Location At(size_t offset) const { return {file_, static_cast<uint32_t>(offset)}; }
  char Peek(size_t ahead = 0) const {
    return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0';
  }

  void SkipSpaceAndComments() {
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v') {
        if (c == '\n') quiet_ = false;
        ++pos_;
      } else if (c == '#' || (c == '/' && Peek(1) == '/')) {
        // Comments may hold anything, also bytes that are not UTF-8.
        while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
      } else {
        return;
      }
    }
  }

  // Reads one token into token; false when the characters were skipped.
  bool Next(Token& token) {
    const char c = Peek();
    if (IsWordStart(c)) return Word(token);
    if (IsDigit(c)) return Number(token);
    if (c == '"') return String(token);
    if (c == '{') return ByteBlock(token);
    return Punctuation(token);
  }

  // The end of the word that starts at start.
  size_t WordEnd(size_t start) const {
    size_t end = start;
    while (end < text_.size() && IsWordChar(text_[end])) ++end;
    if (end + 1 < text_.size() && text_[end] == '-' && IsWordStart(text_[end + 1])) {
      size_t joined = end + 1;
      while (joined < text_.size() && IsWordChar(text_[joined])) ++joined;
      // Reserved words may hold a hyphen; anywhere else a hyphen is a minus
      // sign, so `a-b` is a subtraction.
      if (IsReservedWord(std::string_view(text_.data() + start, joined - start))) end = joined;
    }
    return end;
  }

  bool Word(Token& token) {
    const size_t start = pos_;
    pos_ = WordEnd(start);
    token.kind = TokenKind::kWord;
    token.text = text_.substr(start, pos_ - start);
    return true;
  }

  // Whether a word that starts a statement (signature, build-time, ...) is
  // next.
  bool AtStatementWord() const {
    if (!IsWordStart(Peek())) return false;
    const std::string_view word(text_.data() + pos_, WordEnd(pos_) - pos_);
    const auto& words = StatementWords();
    return std::find(words.begin(), words.end(), word) != words.end();
  }

  bool Number(Token& token) {
    const size_t start = pos_;
    if (Peek() == '0' && (Peek(1) == 'x' || Peek(1) == 'X')) {
      pos_ += 2;
      while (IsHexDigit(Peek())) ++pos_;
      if (pos_ == start + 2) Error(At(start), "hexadecimal number without digits");
    } else {
      while (IsDigit(Peek())) ++pos_;
      if (Peek() == '.' && IsDigit(Peek(1))) {
        ++pos_;
        while (IsDigit(Peek())) ++pos_;
      }
      if ((Peek() == 'e' || Peek() == 'E') &&
          (IsDigit(Peek(1)) || ((Peek(1) == '+' || Peek(1) == '-') && IsDigit(Peek(2))))) {
        pos_ += 2;
        while (IsDigit(Peek())) ++pos_;
      }
    }
    if (IsWordChar(Peek())) {
      Error(Here(), "unexpected character in a number");
      while (IsWordChar(Peek())) ++pos_;
    }
    token.kind = TokenKind::kNumber;
    token.text = text_.substr(start, pos_ - start);
    return true;
  }

  // "..." with the escapes \\ \" \xHH \n \r \t \0; other characters stand
  // for their UTF-8 bytes. Bytes that are not UTF-8 are an error: what they
  // stand for depends on the editor's encoding, so they are written \xHH.
  bool String(Token& token) {
    token.kind = TokenKind::kString;
    const size_t start = pos_++;
    for (;;) {
      if (pos_ >= text_.size() || Peek() == '\n' || Peek() == '\r') {
        Error(At(start), "unterminated string");
        return true;
      }
      const char c = text_[pos_];
      if (c == '"') {
        ++pos_;
        return true;
      }
      if (c == '\\') {
        Escape(token.bytes);
        continue;
      }
      const size_t length = Utf8SequenceLength(text_, pos_);
      if (length == 0) {
        NotUtf8();
        continue;
      }
      token.bytes.insert(token.bytes.end(), text_.begin() + static_cast<ptrdiff_t>(pos_),
                         text_.begin() + static_cast<ptrdiff_t>(pos_ + length));
      pos_ += length;
    }
  }

  void Escape(std::vector<uint8_t>& out) {
    const size_t start = pos_;
    const char c = Peek(1);
    pos_ += 2;
    switch (c) {
      case '\\':
        out.push_back('\\');
        return;
      case '"':
        out.push_back('"');
        return;
      case 'n':
        out.push_back('\n');
        return;
      case 'r':
        out.push_back('\r');
        return;
      case 't':
        out.push_back('\t');
        return;
      case '0':
        out.push_back(0);
        return;
      case 'x':
        if (IsHexDigit(Peek()) && IsHexDigit(Peek(1))) {
          out.push_back(static_cast<uint8_t>(HexValue(Peek()) * 16 + HexValue(Peek(1))));
          pos_ += 2;
          return;
        }
        Error(At(start), "\\x must be followed by two hexadecimal digits");
        return;
      default:
        if (c == '\n' || c == '\r' || c == '\0') --pos_;  // leave the line end to the caller
        Error(At(start), "unknown escape (use \\\\ \\\" \\xHH \\n \\r \\t or \\0)");
        return;
    }
  }

  // One byte that is not UTF-8, reported and skipped.
  void NotUtf8() {
    const auto byte = static_cast<unsigned>(static_cast<unsigned char>(Peek()));
    const char* hex = "0123456789ABCDEF";
    const std::string escape = {'\\', 'x', hex[byte >> 4], hex[byte & 0xF]};
    Error(Here(), "byte 0x" + escape.substr(2) + " is not UTF-8 text (in a string, write it as " +
                      escape + ")");
    ++pos_;
  }

  // {4D 5A 90 00}: bytes of two hex digits each, white space between bytes.
  bool ByteBlock(Token& token) {
    token.kind = TokenKind::kBytes;
    const size_t start = pos_++;
    for (;;) {
      SkipSpaceAndComments();
      // Without its '}', the block ends where the statement does.
      if (pos_ >= text_.size() || Peek() == ';' || AtStatementWord()) {
        Error(At(start), "unterminated byte block: '}' expected");
        return true;
      }
      if (Peek() == '}') {
        ++pos_;
        return true;
      }
      if (IsHexDigit(Peek()) && IsHexDigit(Peek(1))) {
        token.bytes.push_back(static_cast<uint8_t>(HexValue(Peek()) * 16 + HexValue(Peek(1))));
        pos_ += 2;
        continue;
      }
      Error(Here(), ByteBlockMistake());
      SkipRestOfBlock();
      return true;
    }
  }

  // What is wrong where two hex digits were expected in a byte block.
  std::string ByteBlockMistake() const {
    if (auto foreign = ForeignPatternMessage(std::string_view(text_).substr(pos_))) {
      return *std::move(foreign);
    }
    return IsHexDigit(Peek()) ? "a byte needs two hexadecimal digits"
                              : "hexadecimal digits expected in a byte block";
  }

  // After a mistake in a byte block: past its '}', or up to the end of its
  // statement when the '}' is missing.
  void SkipRestOfBlock() {
    for (;;) {
      SkipSpaceAndComments();
      if (pos_ >= text_.size() || Peek() == ';' || AtStatementWord()) return;
      if (Peek() == '}') {
        ++pos_;
        return;
      }
      pos_ = IsWordChar(Peek()) ? WordEnd(pos_) : pos_ + 1;
    }
  }

  bool Punctuation(Token& token) {
    const char c = Peek();
    const bool twin = Peek(1) == '=';
    TokenKind kind;
    size_t length = 1;
    switch (c) {
      case '(':
        kind = TokenKind::kLeftParen;
        break;
      case ')':
        kind = TokenKind::kRightParen;
        break;
      case ',':
        kind = TokenKind::kComma;
        break;
      case ';':
        kind = TokenKind::kSemicolon;
        break;
      case '+':
        kind = TokenKind::kPlus;
        break;
      case '-':
        kind = TokenKind::kMinus;
        break;
      case '*':
        kind = TokenKind::kStar;
        break;
      case '/':
        kind = TokenKind::kSlash;
        break;
      case '^':
        kind = TokenKind::kCaret;
        break;
      case '=':
        kind = twin ? TokenKind::kEqual : TokenKind::kAssign;
        length = twin ? 2 : 1;
        break;
      case '>':
        kind = twin ? TokenKind::kGreaterEqual : TokenKind::kGreater;
        length = twin ? 2 : 1;
        break;
      case '<':
        kind = twin ? TokenKind::kLessEqual : TokenKind::kLess;
        length = twin ? 2 : 1;
        break;
      default: {
        const size_t sequence = Utf8SequenceLength(text_, pos_);
        if (sequence == 0) {
          NotUtf8();
        } else {
          Error(Here(), "unexpected character");
          pos_ += sequence;
        }
        return false;
      }
    }
    token.kind = kind;
    token.text = text_.substr(pos_, length);
    pos_ += length;
    return true;
  }

  // Reports a problem unless one was reported since the last ';' or line.
  void Error(Location at, const std::string& message) {
    if (!quiet_) diagnostics_.Error(at, message);
    quiet_ = true;
    ++problems_;
  }

  const std::string& text_;
  const uint32_t file_;
  Diagnostics& diagnostics_;
  size_t pos_;
  size_t problems_ = 0;
  bool quiet_ = false;
  bool pendingDamage_ = false;
};

TokenStream::TokenStream(const SourceFile& file, uint32_t fileIndex, Diagnostics& diagnostics)
    : lexer_(std::make_unique<Lexer>(file, fileIndex, diagnostics)) {}

TokenStream::~TokenStream() = default;

Token TokenStream::Next() { return lexer_->Read(); }

std::string DescribeToken(const Token& token) {
  switch (token.kind) {
    case TokenKind::kEnd:
      return "end of file";
    case TokenKind::kString:
      return "a string";
    case TokenKind::kBytes:
      return "a byte block";
    case TokenKind::kNumber:
      return "number " + token.text;
    default:
      return "'" + token.text + "'";
  }
}

}  // namespace vorbask::lang
