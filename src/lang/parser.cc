// A recursive-descent parser, one function per grammar rule (see
// docs/rules.md). The first syntax error of a statement is reported and marks
// the statement as failed; every later step of that statement then returns at
// once, and the parser resumes at the next ';' or at the next word that can
// only start a statement, so that one run reports the errors of every
// statement without a cascade of follow-on messages.
#include "lang/parser.h"

#include <algorithm>
#include <array>

#include "lang/build_time.h"
#include "lang/numbers.h"
#include "lang/vocabulary.h"
#include "library/format.h"
#include "rules/opcodes.h"

namespace vorbask::lang {
namespace {

constexpr uint32_t kMaxOperands = 255;  // the count byte of a counted node

constexpr std::array<std::string_view, 8> kSettingWords = {
    "build-time", "header-reserved1", "header-reserved2", "header-reserved3", "envelope", "layout",
    "fill",       "container",
};

Expr Counted(int32_t opcode, Location at, std::vector<Expr> children) {
  Expr e;
  e.kind = Expr::Kind::kCounted;
  e.opcode = opcode;
  e.at = at;
  e.children = std::move(children);
  return e;
}

Expr IntegerZero(Location at) {
  Expr e;
  e.at = at;
  e.integer = true;
  return e;
}

// -e: a number literal changes its sign; anything else becomes 0 - e.
Expr Negate(Expr e, Location minusAt) {
  if (e.kind == Expr::Kind::kNumber) {
    e.negative = !e.negative;
    e.at = minusAt;
    return e;
  }
  std::vector<Expr> operands;
  operands.push_back(IntegerZero(minusAt));
  operands.push_back(std::move(e));
  return Counted(OP_SUB, minusAt, std::move(operands));
}

class Parser {
 public:
  Parser(const std::vector<Token>& tokens, SourceUnit& unit, Diagnostics& diagnostics)
      : tokens_(tokens), unit_(unit), diagnostics_(diagnostics) {}

  void Run() {
    while (!At(TokenKind::kEnd)) {
      const size_t start = pos_;
      failed_ = false;
      nesting_ = 0;
      Statement();
      if (failed_) Recover(start);
    }
  }

 private:
  // ---- tokens

  const Token& Peek(size_t ahead = 0) const {
    return tokens_[std::min(pos_ + ahead, tokens_.size() - 1)];
  }
  bool At(TokenKind kind) const { return Peek().kind == kind; }
  bool AtWord(std::string_view word) const { return At(TokenKind::kWord) && Peek().text == word; }
  const Token& Advance() {
    const Token& t = Peek();
    if (t.damaged) failed_ = true;  // already reported by the lexer
    if (pos_ + 1 < tokens_.size()) ++pos_;
    return t;
  }

  void Fail(Location at, const std::string& message) {
    if (!failed_) diagnostics_.Error(at, message);
    failed_ = true;
  }
  void FailExpected(const std::string& what) {
    Fail(Peek().at, "expected " + what + ", found " + DescribeToken(Peek()));
  }
  bool Expect(TokenKind kind, const char* what) {
    if (failed_) return false;
    if (At(kind)) {
      Advance();
      return true;
    }
    FailExpected(what);
    return false;
  }
  bool AcceptWord(std::string_view word) {
    if (failed_ || !AtWord(word)) return false;
    Advance();
    return true;
  }

  // A declaration keyword counts only with its id after it (rule(5) is an
  // expression).
  bool AtStatementStart() const {
    if (AtWord("signature") || AtWord("rule")) return Peek(1).kind == TokenKind::kNumber;
    return At(TokenKind::kWord) && std::find(kSettingWords.begin(), kSettingWords.end(),
                                             Peek().text) != kSettingWords.end();
  }

  // Skips the rest of a failed statement: up to and including its ';', or up
  // to the next statement, whichever comes first; always past `start`.
  void Recover(size_t start) {
    if (pos_ == start) Advance();
    while (!At(TokenKind::kEnd) && !AtStatementStart()) {
      if (Advance().kind == TokenKind::kSemicolon) return;
    }
  }

  // ---- numbers and bytes

  std::optional<uint64_t> Unsigned(const std::string& what, uint64_t limit) {
    if (failed_) return std::nullopt;
    if (!At(TokenKind::kNumber)) {
      FailExpected(what);
      return std::nullopt;
    }
    const Token& t = Advance();
    const std::optional<uint64_t> value =
        IsIntegerSyntax(t.text) ? ParseUnsigned(t.text) : std::nullopt;
    if (!value || *value > limit) {
      Fail(t.at, what + " must be an integer from 0 to " + std::to_string(limit));
      return std::nullopt;
    }
    return value;
  }
  std::optional<uint32_t> U32(const std::string& what) {
    const auto value = Unsigned(what, UINT32_MAX);
    return value ? std::optional<uint32_t>(static_cast<uint32_t>(*value)) : std::nullopt;
  }

  // One or more strings and byte blocks, joined.
  ByteString Bytes(const std::string& what) {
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

  void EndStatement() { Expect(TokenKind::kSemicolon, "';'"); }

  // ---- statements

  void Statement() {
    if (AtWord("signature")) return Signature();
    if (AtWord("rule")) return Rule();
    if (AtWord("fill")) return FillStatement();
    if (At(TokenKind::kWord)) {
      for (std::string_view word : kSettingWords) {
        if (Peek().text == word) return SettingStatement();
      }
    }
    FailExpected("a signature, a rule or a setting");
  }

  // A name after the id: any word that is not reserved.
  void OptionalName(std::string& name, Location& at) {
    if (failed_ || !At(TokenKind::kWord) || IsReservedWord(Peek().text)) return;
    at = Peek().at;
    name = Advance().text;
  }

  // Notes an attribute; a second one of the same kind is an error.
  bool Once(bool& seen, const Token& word) {
    if (seen) Fail(word.at, "'" + word.text + "' is given twice");
    seen = true;
    return !failed_;
  }

  void Signature() {
    SignatureDecl decl;
    decl.at = Advance().at;
    decl.idAt = Peek().at;
    if (const auto id = U32("a signature id")) decl.id = *id;
    OptionalName(decl.name, decl.nameAt);
    SignatureAttributes(decl);
    Expect(TokenKind::kAssign, "'=' and the pattern");
    decl.patternAt = Peek().at;
    decl.pattern = Bytes("the pattern");
    EndStatement();
    Finish(std::move(decl), unit_.signatures);
  }

  void SignatureAttributes(SignatureDecl& decl) {
    bool exactCase = false, utf16 = false, aux = false, flags = false, r1 = false, r2 = false;
    while (!failed_ && At(TokenKind::kWord)) {
      const Token& word = Peek();
      if (word.text == kExactCaseWord) {
        if (Once(exactCase, Advance())) decl.flags |= SIG_FLAG_MATCH_CASE;
      } else if (word.text == kUtf16Word) {
        if (Once(utf16, Advance())) decl.flags |= SIG_FLAG_UTF16;
      } else if (word.text == "aux") {
        if (Once(aux, Advance())) decl.aux = Bytes("the aux bytes");
      } else if (word.text == "flags") {
        if (Once(flags, Advance())) decl.flags |= U32("the flag bits").value_or(0);
      } else if (word.text == "reserved1") {
        if (Once(r1, Advance())) decl.reserved1 = U32("reserved1").value_or(0);
      } else if (word.text == "reserved2") {
        if (Once(r2, Advance())) decl.reserved2 = U32("reserved2").value_or(0);
      } else {
        Fail(word.at,
             IsReservedWord(word.text)
                 ? "'" + word.text + "' is a reserved word, not an attribute of a signature"
                 : "unexpected name '" + word.text + "': a signature has one name");
      }
    }
  }

  void Rule() {
    RuleDecl decl;
    decl.at = Advance().at;
    decl.idAt = Peek().at;
    if (const auto id = U32("a rule id")) decl.id = *id;
    OptionalName(decl.name, decl.nameAt);
    if (!failed_ && At(TokenKind::kString)) decl.storedName = Advance().bytes;
    RuleAttributes(decl);
    if (failed_) return Finish(std::move(decl), unit_.rules);
    decl.bodyAt = Peek().at;
    if (AcceptWord("code")) {
      decl.bodyAt = Peek().at;
      decl.code = Bytes("the bytecode");
    } else if (Expect(TokenKind::kAssign, "'=' and the expression, or 'code'")) {
      decl.bodyAt = Peek().at;
      decl.expression = Expression();
      if (AcceptWord("tail")) decl.tail = Bytes("the bytes after the expression");
    }
    EndStatement();
    Finish(std::move(decl), unit_.rules);
  }

  void RuleAttributes(RuleDecl& decl) {
    bool reportable = false, flags = false;
    while (!failed_ && At(TokenKind::kWord) && !AtWord("code")) {
      const Token& word = Peek();
      if (word.text == kReportableWord) {
        if (Once(reportable, Advance())) decl.flags |= RULE_FLAG_REPORTABLE;
      } else if (word.text == "flags") {
        if (Once(flags, Advance())) decl.flags |= U32("the flag bits").value_or(0);
      } else if (!IsReservedWord(word.text)) {
        Fail(word.at, "unexpected name '" + word.text +
                          "': a rule has one name (its stored name goes in quotes)");
      } else {
        Fail(word.at, "'" + word.text + "' is a reserved word, not an attribute of a rule");
      }
    }
  }

  template <typename Decl>
  void Finish(Decl decl, std::vector<Decl>& into) {
    if (!failed_) {
      into.push_back(std::move(decl));
    } else if (!decl.name.empty()) {
      unit_.brokenNames.push_back(decl.name);
    }
  }

  void SettingStatement() {
    Setting setting;
    setting.at = Peek().at;
    const std::string word = Advance().text;
    if (word == "build-time") {
      setting.kind = SettingKind::kBuildTime;
      BuildTime(setting);
    } else if (word == "header-reserved1" || word == "header-reserved2") {
      setting.kind = word == "header-reserved1" ? SettingKind::kHeaderReserved1
                                                : SettingKind::kHeaderReserved2;
      setting.number = U32(word).value_or(0);
    } else if (word == "header-reserved3") {
      setting.kind = SettingKind::kHeaderReserved3;
      setting.bytes = Bytes("the reserved header bytes");
    } else if (word == "envelope") {
      setting.kind = SettingKind::kEnvelope;
      setting.bytes = Bytes("the bytes after the envelope signature");
    } else if (word == "container") {
      setting.kind = SettingKind::kContainer;
      setting.bytes = Bytes("the container");
    } else {
      setting.kind = SettingKind::kLayout;
      LayoutItems(setting.layout);
    }
    EndStatement();
    if (!failed_) unit_.settings.push_back(std::move(setting));
  }

  void BuildTime(Setting& setting);

  void LayoutItems(Layout& layout) {
    bool container = false, total = false, signatures = false, rules = false;
    while (!failed_ && !At(TokenKind::kSemicolon)) {
      const Token& word = Peek();
      if (word.text == "container-size" && word.kind == TokenKind::kWord) {
        if (Once(container, Advance())) layout.containerSize = U32("a size").value_or(0);
      } else if (word.text == "total-size" && word.kind == TokenKind::kWord) {
        if (Once(total, Advance())) layout.totalSize = U32("a size").value_or(0);
      } else if (word.text == "signature-section" && word.kind == TokenKind::kWord) {
        if (Once(signatures, Advance())) {
          layout.signatureOffset = U32("the section offset").value_or(0);
          layout.signatureSize = U32("the section size").value_or(0);
        }
      } else if (word.text == "rule-section" && word.kind == TokenKind::kWord) {
        if (Once(rules, Advance())) {
          layout.ruleOffset = U32("the section offset").value_or(0);
          layout.ruleSize = U32("the section size").value_or(0);
        }
      } else {
        FailExpected("container-size, total-size, signature-section or rule-section");
      }
    }
    if (!failed_ && !(container && total && signatures && rules)) {
      Fail(Peek().at,
           "a layout gives container-size, total-size, signature-section and rule-section");
    }
  }

  void FillStatement() {
    Fill fill;
    fill.at = Advance().at;
    fill.offset = U32("a container offset").value_or(0);
    fill.bytes = Bytes("the bytes");
    EndStatement();
    if (!failed_) unit_.fills.push_back(std::move(fill));
  }

  // ---- expressions

  // Counts one level of nesting for as long as it lives.
  class Nesting {
   public:
    explicit Nesting(Parser& parser) : parser_(parser) {
      if (++parser_.nesting_ > kMaxExpressionNesting) {
        parser_.Fail(parser_.Peek().at, "expression nested more than " +
                                            std::to_string(kMaxExpressionNesting) + " levels deep");
      }
    }
    ~Nesting() { --parser_.nesting_; }
    Nesting(const Nesting&) = delete;
    Nesting& operator=(const Nesting&) = delete;

   private:
    Parser& parser_;
  };

  Expr Expression() { return Or(); }

  // a or b or c (likewise xor, and): one counted node for each run of one word.
  Expr Or() {
    return WordChain("or", OP_OR, [&] { return Xor(); });
  }
  Expr Xor() {
    return WordChain("xor", OP_XOR, [&] { return And(); });
  }
  Expr And() {
    return WordChain("and", OP_AND, [&] { return Not(); });
  }

  template <typename Operand>
  Expr WordChain(std::string_view word, int32_t opcode, Operand operand) {
    return Chain(operand, [&]() -> std::optional<int32_t> {
      return AtWord(word) ? std::optional<int32_t>(opcode) : std::nullopt;
    });
  }

  // operand (op operand)*: operands joined by one operator share one counted
  // node; where the operator changes, the node so far becomes the first
  // operand of the next (left to right, as in a - b + c = (a - b) + c).
  template <typename Operand, typename Operator>
  Expr Chain(Operand operand, Operator nextOperator) {
    Expr first = operand();
    std::optional<int32_t> current;
    std::vector<Expr> operands;
    operands.push_back(std::move(first));
    while (!failed_) {
      const std::optional<int32_t> op = nextOperator();
      if (!op) break;
      const Location opAt = Advance().at;
      if (current && *op != *current) {
        const Location at = operands.front().at;
        Expr node = Counted(*current, at, std::move(operands));
        operands.clear();
        operands.push_back(std::move(node));
      }
      current = op;
      if (operands.size() == kMaxOperands) {
        Fail(opAt, "an operation takes at most 255 operands");
      }
      operands.push_back(operand());
    }
    if (!current) return std::move(operands.front());
    const Location at = operands.front().at;
    return Counted(*current, at, std::move(operands));
  }

  Expr Not() {
    if (!AtWord("not")) return Comparison();
    const Nesting nesting(*this);
    const Location at = Advance().at;
    std::vector<Expr> operand;
    operand.push_back(Not());
    return Counted(OP_NOT, at, std::move(operand));
  }

  std::optional<int32_t> ComparisonAt() const {
    switch (Peek().kind) {
      case TokenKind::kGreater:
        return OP_GT;
      case TokenKind::kGreaterEqual:
        return OP_GE;
      case TokenKind::kEqual:
        return OP_EQ;
      case TokenKind::kLessEqual:
        return OP_LE;
      case TokenKind::kLess:
        return OP_LT;
      default:
        return std::nullopt;
    }
  }

  Expr Comparison() {
    Expr left = Additive();
    const std::optional<int32_t> op = ComparisonAt();
    if (failed_ || !op) return left;
    Advance();
    std::vector<Expr> operands;
    const Location at = left.at;
    operands.push_back(std::move(left));
    operands.push_back(Additive());
    if (!failed_ && ComparisonAt()) {
      Fail(Peek().at, "comparisons do not chain: join them with 'and'");
    }
    return Counted(*op, at, std::move(operands));
  }

  Expr Additive() {
    return Chain([&] { return Multiplicative(); },
                 [&]() -> std::optional<int32_t> {
                   if (At(TokenKind::kPlus)) return OP_ADD;
                   if (At(TokenKind::kMinus)) return OP_SUB;
                   return std::nullopt;
                 });
  }

  Expr Multiplicative() {
    return Chain([&] { return Unary(); },
                 [&]() -> std::optional<int32_t> {
                   if (At(TokenKind::kStar)) return OP_MUL;
                   if (At(TokenKind::kSlash)) return OP_DIV;
                   return std::nullopt;
                 });
  }

  // A minus binds less tightly than '^': -2 ^ 2 is -(2 ^ 2).
  Expr Unary() {
    if (!At(TokenKind::kMinus)) return Power();
    const Nesting nesting(*this);
    const Location at = Advance().at;
    return Negate(Unary(), at);
  }

  // a ^ b ^ c is one node, evaluated left to right: (a ^ b) ^ c. An exponent
  // may carry its own minus: 2 ^ -1.
  Expr Power() {
    bool first = true;
    return Chain(
        [&] {
          if (first) {
            first = false;
            return Primary();
          }
          return SignedPrimary();
        },
        [&]() -> std::optional<int32_t> {
          return At(TokenKind::kCaret) ? std::optional<int32_t>(OP_POW) : std::nullopt;
        });
  }

  Expr SignedPrimary() {
    if (!At(TokenKind::kMinus)) return Primary();
    const Nesting nesting(*this);
    const Location at = Advance().at;
    return Negate(SignedPrimary(), at);
  }

  Expr Primary() {
    Expr e;
    e.at = Peek().at;
    if (failed_) return e;
    if (At(TokenKind::kNumber)) return NumberLiteral(Advance());
    if (At(TokenKind::kLeftParen)) {
      const Nesting nesting(*this);
      Advance();
      Expr inner = Expression();
      Expect(TokenKind::kRightParen, "')'");
      return inner;
    }
    if (!At(TokenKind::kWord)) {
      FailExpected("an expression");
      return e;
    }
    const std::string& word = Peek().text;
    if (word == "true" || word == "false") {
      e.kind = Expr::Kind::kBool;
      e.boolByte = Advance().text == "true" ? 1 : 0;
      return e;
    }
    if (word == "sig" || word == "rule") return IdReference();
    if (word == "max" || word == "min" || word == "root") return Function();
    if (word == "op") return RawOperation();
    if (word == "bool") return BoolConstant();
    if (word == "float" || word == "double") return RealConstant();
    if (IsReservedWord(word)) {
      Fail(e.at, "'" + word + "' is a reserved word and cannot start an expression");
      return e;
    }
    e.kind = Expr::Kind::kName;
    e.name = Advance().text;
    return e;
  }

  Expr NumberLiteral(const Token& t) {
    Expr e;
    e.at = t.at;
    if (IsIntegerSyntax(t.text)) {
      if (const std::optional<uint64_t> magnitude = ParseUnsigned(t.text)) {
        e.integer = true;
        e.magnitude = *magnitude;
      }
    }
    const std::optional<double> value = ParseDouble(t.text);
    if (!value) {
      Fail(t.at, "number out of range");
      return e;
    }
    e.value = *value;
    return e;
  }

  // ( expression, ... ) after a function word; the open parenthesis is next.
  std::vector<Expr> Arguments() {
    std::vector<Expr> arguments;
    const Nesting nesting(*this);
    if (!Expect(TokenKind::kLeftParen, "'('")) return arguments;
    if (At(TokenKind::kRightParen)) {
      Advance();
      return arguments;
    }
    for (;;) {
      if (arguments.size() == kMaxOperands)
        Fail(Peek().at, "an operation takes at most 255 operands");
      arguments.push_back(Expression());
      if (failed_ || !At(TokenKind::kComma)) break;
      Advance();
    }
    Expect(TokenKind::kRightParen, "',' or ')'");
    return arguments;
  }

  Expr IdReference() {
    Expr e;
    e.at = Peek().at;
    e.kind = Advance().text == "sig" ? Expr::Kind::kSignatureId : Expr::Kind::kRuleId;
    Expect(TokenKind::kLeftParen, "'('");
    e.id = U32(e.kind == Expr::Kind::kSignatureId ? "a signature id" : "a rule id").value_or(0);
    Expect(TokenKind::kRightParen, "')'");
    return e;
  }

  Expr Function() {
    const Token& word = Advance();
    const CountedOperation* op = FindCountedOperationByName(word.text);
    return Counted(op->opcode, word.at, Arguments());
  }

  // op(name or number, operands...): any counted node, listed or not.
  Expr RawOperation() {
    const Location at = Advance().at;
    const Nesting nesting(*this);
    Expect(TokenKind::kLeftParen, "'('");
    const std::optional<int32_t> opcode = Opcode();
    std::vector<Expr> operands;
    if (!failed_ && At(TokenKind::kComma)) {
      Advance();
      for (;;) {
        if (operands.size() == kMaxOperands)
          Fail(Peek().at, "an operation takes at most 255 operands");
        operands.push_back(Expression());
        if (failed_ || !At(TokenKind::kComma)) break;
        Advance();
      }
    }
    Expect(TokenKind::kRightParen, "',' or ')'");
    return Counted(opcode.value_or(0), at, std::move(operands));
  }

  std::optional<int32_t> Opcode() {
    if (failed_) return std::nullopt;
    const Location at = Peek().at;
    if (At(TokenKind::kWord)) {
      if (const CountedOperation* op = FindCountedOperationByName(Peek().text)) {
        Advance();
        return op->opcode;
      }
      FailExpected("an operation name or an opcode number");
      return std::nullopt;
    }
    const bool negative = At(TokenKind::kMinus);
    if (negative) Advance();
    const std::optional<uint64_t> magnitude =
        Unsigned("an opcode", negative ? 0x80000000u : INT32_MAX);
    if (!magnitude) return std::nullopt;
    const auto opcode = static_cast<int32_t>(negative ? -static_cast<int64_t>(*magnitude)
                                                      : static_cast<int64_t>(*magnitude));
    if (!IsCountedOpcode(opcode)) {
      Fail(at, "opcode " + std::to_string(opcode) +
                   " is a constant or a reference, not an operation with operands");
      return std::nullopt;
    }
    return opcode;
  }

  Expr BoolConstant() {
    Expr e;
    e.kind = Expr::Kind::kBool;
    e.at = Advance().at;
    Expect(TokenKind::kLeftParen, "'('");
    e.boolByte = static_cast<uint8_t>(Unsigned("a byte", 255).value_or(0));
    Expect(TokenKind::kRightParen, "')'");
    return e;
  }

  // float(1.5), float(-inf), float(nan), float(bits 0x7FC00001); likewise double.
  Expr RealConstant() {
    Expr e;
    const bool isFloat = Peek().text == "float";
    e.kind = isFloat ? Expr::Kind::kFloat : Expr::Kind::kDouble;
    e.at = Advance().at;
    Expect(TokenKind::kLeftParen, "'('");
    if (AcceptWord("bits")) {
      const auto bits = Unsigned("the bits", isFloat ? UINT32_MAX : UINT64_MAX);
      e.floatBits = static_cast<uint32_t>(bits.value_or(0));
      e.doubleBits = bits.value_or(0);
    } else if (AcceptWord("nan")) {
      e.floatBits = 0x7FC00000u;
      e.doubleBits = 0x7FF8000000000000u;
    } else if (!failed_) {
      RealValue(e, isFloat);
    }
    Expect(TokenKind::kRightParen, "')'");
    return e;
  }

  void RealValue(Expr& e, bool isFloat) {
    std::string text;
    if (At(TokenKind::kMinus)) {
      Advance();
      text = "-";
    }
    const Location at = Peek().at;
    if (AcceptWord("inf")) {
      e.floatBits = text.empty() ? 0x7F800000u : 0xFF800000u;
      e.doubleBits = text.empty() ? 0x7FF0000000000000u : 0xFFF0000000000000u;
      return;
    }
    if (!At(TokenKind::kNumber)) {
      FailExpected("a number, inf, nan or bits");
      return;
    }
    text += Advance().text;
    if (isFloat) {
      const std::optional<float> value = ParseFloat(text);
      if (!value) return Fail(at, "number out of range for a float");
      e.floatBits = FloatBits(*value);
    } else {
      const std::optional<double> value = ParseDouble(text);
      if (!value) return Fail(at, "number out of range");
      e.doubleBits = DoubleBits(*value);
    }
  }

  const std::vector<Token>& tokens_;
  SourceUnit& unit_;
  Diagnostics& diagnostics_;
  size_t pos_ = 0;
  bool failed_ = false;
  int nesting_ = 0;
};

// build-time "2024-05-01T12:00:00Z" or build-time filetime N.
void Parser::BuildTime(Setting& setting) {
  if (AcceptWord("filetime")) {
    setting.number = Unsigned("a FILETIME", UINT64_MAX).value_or(0);
    return;
  }
  if (failed_) return;
  if (!At(TokenKind::kString)) return FailExpected("a date such as \"2024-05-01T12:00:00Z\"");
  const Token& t = Advance();
  const std::optional<uint64_t> fileTime =
      ParseUtcTime(std::string(t.bytes.begin(), t.bytes.end()));
  if (!fileTime) {
    return Fail(t.at,
                "the build time is written as \"YYYY-MM-DDTHH:MM:SS[.fffffff]Z\" (UTC, years "
                "1601 to 9999), or as filetime N");
  }
  setting.number = *fileTime;
}

}  // namespace

void ParseFile(const std::vector<Token>& tokens, SourceUnit& unit, Diagnostics& diagnostics) {
  Parser(tokens, unit, diagnostics).Run();
}

}  // namespace vorbask::lang
