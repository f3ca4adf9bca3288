// The lexer reads the file once, left to right. Strings and byte blocks are
// decoded here, so that the parser sees bytes; each problem is reported at
// its own character, and the lexer goes on after it so that one run reports
// every problem of the file.
#include "lang/lexer.h"

#include <cctype>

#include "lang/vocabulary.h"

namespace vorbask::lang {
namespace {

bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }
bool IsHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

int HexValue(char c) {
  if (IsDigit(c)) return c - '0';
  return std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
}

class Lexer {
 public:
  Lexer(const SourceFile& file, uint32_t fileIndex, Diagnostics& diagnostics)
      : text_(file.text), file_(fileIndex), diagnostics_(diagnostics) {}

  std::vector<Token> Run() {
    std::vector<Token> tokens;
    for (;;) {
      SkipSpaceAndComments();
      Token token;
      token.at = Here();
      if (pos_ >= text_.size()) {
        tokens.push_back(token);
        return tokens;
      }
      const size_t errorsBefore = errors_;
      if (Next(token)) {
        token.damaged = errors_ != errorsBefore || pendingDamage_;
        pendingDamage_ = false;
        tokens.push_back(std::move(token));
      } else {
        pendingDamage_ = true;  // a skipped character damages what follows
      }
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
        ++pos_;
      } else if (c == '#' || (c == '/' && Peek(1) == '/')) {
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

  bool Word(Token& token) {
    const size_t start = pos_;
    while (IsWordChar(Peek())) ++pos_;
    if (Peek() == '-' && IsWordStart(Peek(1))) {
      size_t end = pos_ + 1;
      while (end < text_.size() && IsWordChar(text_[end])) ++end;
      // Reserved words may hold a hyphen; anywhere else a hyphen is a minus
      // sign, so `a-b` is a subtraction.
      if (IsReservedWord(std::string_view(text_.data() + start, end - start))) pos_ = end;
    }
    token.kind = TokenKind::kWord;
    token.text = text_.substr(start, pos_ - start);
    return true;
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

  // "..." with the escapes \\ \" \xHH \n \r \t \0; other bytes stand for
  // themselves (text in UTF-8 becomes its UTF-8 bytes).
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
      } else {
        token.bytes.push_back(static_cast<uint8_t>(c));
        ++pos_;
      }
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

  // {4D 5A 90 00}: bytes of two hex digits each, white space between bytes.
  bool ByteBlock(Token& token) {
    token.kind = TokenKind::kBytes;
    const size_t start = pos_++;
    for (;;) {
      SkipSpaceAndComments();
      if (pos_ >= text_.size()) {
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
      Error(Here(), IsHexDigit(Peek()) ? "a byte needs two hexadecimal digits"
                                       : "hexadecimal digits expected in a byte block");
      ++pos_;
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
        Error(Here(), "unexpected character");
        ++pos_;
        // Skip the rest of a UTF-8 sequence so that it is reported once.
        while (pos_ < text_.size() && (static_cast<unsigned char>(text_[pos_]) & 0xC0) == 0x80) {
          ++pos_;
        }
        return false;
      }
    }
    token.kind = kind;
    token.text = text_.substr(pos_, length);
    pos_ += length;
    return true;
  }

  void Error(Location at, const std::string& message) {
    diagnostics_.Error(at, message);
    ++errors_;
  }

  const std::string& text_;
  const uint32_t file_;
  Diagnostics& diagnostics_;
  size_t pos_ = 0;
  size_t errors_ = 0;
  bool pendingDamage_ = false;
};

}  // namespace

std::vector<Token> Tokenize(const SourceFile& file, uint32_t fileIndex, Diagnostics& diagnostics) {
  return Lexer(file, fileIndex, diagnostics).Run();
}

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
