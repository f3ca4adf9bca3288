// Precedence climbing by one function per level (docs/rules.md lists them),
// from `or` down to the primary forms. Operands joined by one operator become
// one counted node, as the bytecode allows; a change of operator closes the
// node so far and makes it the first operand of the next, which groups
// mixed chains to the left. Nesting is counted and bounded, so that no
// source can exhaust the stack.
#include "lang/expression_parser.h"

#include <bit>
#include <memory>
#include <optional>
#include <span>

#include "lang/numbers.h"
#include "lang/vocabulary.h"
#include "rules/opcodes.h"

namespace vorbask::lang {
namespace {

constexpr uint32_t kMaxOperands = 255;  // the count byte of a counted node
constexpr const char* kTooManyOperands = "an operation takes at most 255 operands";

// An operator token and the counted node it makes.
struct OperatorToken {
  TokenKind kind;
  int32_t opcode;
};
constexpr OperatorToken kComparisonOperators[] = {
    {TokenKind::kGreater, OP_GT},   {TokenKind::kGreaterEqual, OP_GE}, {TokenKind::kEqual, OP_EQ},
    {TokenKind::kLessEqual, OP_LE}, {TokenKind::kLess, OP_LT},
};
constexpr OperatorToken kAdditiveOperators[] = {{TokenKind::kPlus, OP_ADD},
                                                {TokenKind::kMinus, OP_SUB}};
constexpr OperatorToken kMultiplicativeOperators[] = {{TokenKind::kStar, OP_MUL},
                                                      {TokenKind::kSlash, OP_DIV}};
constexpr OperatorToken kPowerOperators[] = {{TokenKind::kCaret, OP_POW}};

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

class ExpressionParser {
 public:
  explicit ExpressionParser(TokenCursor& in) : in_(in) {}

  Expr Expression() { return Or(); }

 private:
  // Counts one level of nesting for as long as it lives.
  class Nesting {
   public:
    explicit Nesting(ExpressionParser& parser) : parser_(parser) {
      if (++parser_.nesting_ > kMaxExpressionNesting) {
        parser_.in_.Fail(parser_.in_.Peek().at, "expression nested more than " +
                                                    std::to_string(kMaxExpressionNesting) +
                                                    " levels deep");
      }
    }
    ~Nesting() { --parser_.nesting_; }
    Nesting(const Nesting&) = delete;
    Nesting& operator=(const Nesting&) = delete;

   private:
    ExpressionParser& parser_;
  };

  // a or b or c (likewise xor, and): one counted node for each run of one word.
  Expr Or() {
    return WordChain(OP_OR, [&] { return Xor(); });
  }
  Expr Xor() {
    return WordChain(OP_XOR, [&] { return And(); });
  }
  Expr And() {
    return WordChain(OP_AND, [&] { return Not(); });
  }

  template <typename Operand>
  Expr WordChain(int32_t opcode, Operand operand) {
    const std::string_view word = SymbolOf(opcode);
    return Chain(operand, [&]() -> std::optional<int32_t> {
      return in_.AtWord(word) ? std::optional<int32_t>(opcode) : std::nullopt;
    });
  }

  template <typename Operand>
  Expr TokenChain(std::span<const OperatorToken> operators, Operand operand) {
    return Chain(operand, [&] { return OperatorAt(operators); });
  }

  // The opcode of the operator token next, if it is one of these.
  std::optional<int32_t> OperatorAt(std::span<const OperatorToken> operators) const {
    for (const OperatorToken& o : operators) {
      if (in_.At(o.kind)) return o.opcode;
    }
    return std::nullopt;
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
    // Each change of operator nests the node so far one level deeper.
    std::vector<std::unique_ptr<Nesting>> levels;
    while (!in_.failed()) {
      const std::optional<int32_t> op = nextOperator();
      if (!op) break;
      if (current && *op != *current) {
        levels.push_back(std::make_unique<Nesting>(*this));
        const Location at = operands.front().at;
        Expr node = Counted(*current, at, std::move(operands));
        operands.clear();
        operands.push_back(std::move(node));
      }
      const Location opAt = in_.Advance().at;
      current = op;
      if (operands.size() == kMaxOperands) in_.Fail(opAt, kTooManyOperands);
      operands.push_back(operand());
    }
    if (!current) return std::move(operands.front());
    const Location at = operands.front().at;
    return Counted(*current, at, std::move(operands));
  }

  Expr Not() {
    if (!in_.AtWord(SymbolOf(OP_NOT))) return Comparison();
    const Nesting nesting(*this);
    const Location at = in_.Advance().at;
    std::vector<Expr> operand;
    operand.push_back(Not());
    return Counted(OP_NOT, at, std::move(operand));
  }

  Expr Comparison() {
    Expr left = Additive();
    const std::optional<int32_t> op = OperatorAt(kComparisonOperators);
    if (in_.failed() || !op) return left;
    in_.Advance();
    std::vector<Expr> operands;
    const Location at = left.at;
    operands.push_back(std::move(left));
    operands.push_back(Additive());
    if (!in_.failed() && OperatorAt(kComparisonOperators)) {
      in_.Fail(in_.Peek().at, "comparisons do not chain: join them with 'and'");
    }
    return Counted(*op, at, std::move(operands));
  }

  Expr Additive() {
    return TokenChain(kAdditiveOperators, [&] { return Multiplicative(); });
  }

  Expr Multiplicative() {
    return TokenChain(kMultiplicativeOperators, [&] { return Unary(); });
  }

  // A minus binds less tightly than '^': -2 ^ 2 is -(2 ^ 2).
  Expr Unary() {
    if (!in_.At(TokenKind::kMinus)) return Power();
    const Nesting nesting(*this);
    const Location at = in_.Advance().at;
    return Negate(Unary(), at);
  }

  // a ^ b ^ c is one node, evaluated left to right: (a ^ b) ^ c. An exponent
  // may carry its own minus: 2 ^ -1.
  Expr Power() {
    bool first = true;
    return TokenChain(kPowerOperators, [&] {
      if (first) {
        first = false;
        return Primary();
      }
      return SignedPrimary();
    });
  }

  Expr SignedPrimary() {
    if (!in_.At(TokenKind::kMinus)) return Primary();
    const Nesting nesting(*this);
    const Location at = in_.Advance().at;
    return Negate(SignedPrimary(), at);
  }

  Expr Primary() {
    Expr e;
    e.at = in_.Peek().at;
    if (in_.failed()) return e;
    if (in_.At(TokenKind::kNumber)) return NumberLiteral(in_.Advance());
    if (in_.At(TokenKind::kLeftParen)) {
      const Nesting nesting(*this);
      in_.Advance();
      Expr inner = Expression();
      in_.Expect(TokenKind::kRightParen, "')'");
      return inner;
    }
    if (!in_.At(TokenKind::kWord)) {
      in_.FailExpected("an expression");
      return e;
    }
    const std::string& word = in_.Peek().text;
    if (word == kTrueWord || word == kFalseWord) {
      e.kind = Expr::Kind::kBool;
      e.boolByte = in_.Advance().text == kTrueWord ? 1 : 0;
      return e;
    }
    if (word == kSignatureReferenceWord || word == kRuleWord) return IdReference();
    if (FindFunction(word) != nullptr) return Function();
    if (word == kRawOperationWord) return RawOperation();
    if (word == kBoolWord) return BoolConstant();
    if (word == kFloatWord || word == kDoubleWord) return RealConstant();
    if (IsReservedWord(word)) {
      in_.Fail(e.at, "'" + word + "' is a reserved word and cannot start an expression");
      return e;
    }
    e.kind = Expr::Kind::kName;
    e.name = in_.Advance().text;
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
      in_.Fail(t.at, "number out of range");
      return e;
    }
    e.value = *value;
    return e;
  }

  // ( expression, ... ) after a function word; the open parenthesis is next.
  std::vector<Expr> Arguments() {
    std::vector<Expr> arguments;
    const Nesting nesting(*this);
    if (!in_.Expect(TokenKind::kLeftParen, "'('")) return arguments;
    if (in_.At(TokenKind::kRightParen)) {
      in_.Advance();
      return arguments;
    }
    Operands(arguments);
    in_.Expect(TokenKind::kRightParen, "',' or ')'");
    return arguments;
  }

  // expression { "," expression }, appended to operands.
  void Operands(std::vector<Expr>& operands) {
    for (;;) {
      if (operands.size() == kMaxOperands) in_.Fail(in_.Peek().at, kTooManyOperands);
      operands.push_back(Expression());
      if (in_.failed() || !in_.At(TokenKind::kComma)) return;
      in_.Advance();
    }
  }

  Expr IdReference() {
    Expr e;
    e.at = in_.Peek().at;
    e.kind = in_.Advance().text == kSignatureReferenceWord ? Expr::Kind::kSignatureId
                                                           : Expr::Kind::kRuleId;
    in_.Expect(TokenKind::kLeftParen, "'('");
    e.id = in_.U32(e.kind == Expr::Kind::kSignatureId ? "a signature id" : "a rule id").value_or(0);
    in_.Expect(TokenKind::kRightParen, "')'");
    return e;
  }

  Expr Function() {
    const Token& word = in_.Advance();
    const CountedOperation* op = FindFunction(word.text);
    return Counted(op->opcode, word.at, Arguments());
  }

  // op(name or number, operands...): any counted node, listed or not.
  Expr RawOperation() {
    const Location at = in_.Advance().at;
    const Nesting nesting(*this);
    in_.Expect(TokenKind::kLeftParen, "'('");
    const std::optional<int32_t> opcode = Opcode();
    std::vector<Expr> operands;
    if (!in_.failed() && in_.At(TokenKind::kComma)) {
      in_.Advance();
      Operands(operands);
    }
    in_.Expect(TokenKind::kRightParen, "',' or ')'");
    return Counted(opcode.value_or(0), at, std::move(operands));
  }

  std::optional<int32_t> Opcode() {
    if (in_.failed()) return std::nullopt;
    const Location at = in_.Peek().at;
    if (in_.At(TokenKind::kWord)) {
      if (const CountedOperation* op = FindCountedOperationByName(in_.Peek().text)) {
        in_.Advance();
        return op->opcode;
      }
      in_.FailExpected("an operation name or an opcode number");
      return std::nullopt;
    }
    const bool negative = in_.At(TokenKind::kMinus);
    if (negative) in_.Advance();
    const std::optional<uint64_t> magnitude =
        in_.Unsigned("an opcode", negative ? 0x80000000u : INT32_MAX);
    if (!magnitude) return std::nullopt;
    const auto opcode = static_cast<int32_t>(negative ? -static_cast<int64_t>(*magnitude)
                                                      : static_cast<int64_t>(*magnitude));
    if (!IsCountedOpcode(opcode)) {
      in_.Fail(at, "opcode " + std::to_string(opcode) +
                       " is a constant or a reference, not an operation with operands");
      return std::nullopt;
    }
    return opcode;
  }

  Expr BoolConstant() {
    Expr e;
    e.kind = Expr::Kind::kBool;
    e.at = in_.Advance().at;
    in_.Expect(TokenKind::kLeftParen, "'('");
    e.boolByte = static_cast<uint8_t>(in_.Unsigned("a byte", 255).value_or(0));
    in_.Expect(TokenKind::kRightParen, "')'");
    return e;
  }

  // float(1.5), float(-inf), float(nan), float(bits 0x7FC00001); likewise double.
  Expr RealConstant() {
    Expr e;
    const bool isFloat = in_.Peek().text == kFloatWord;
    e.kind = isFloat ? Expr::Kind::kFloat : Expr::Kind::kDouble;
    e.at = in_.Advance().at;
    in_.Expect(TokenKind::kLeftParen, "'('");
    if (in_.AcceptWord("bits")) {
      const auto bits = in_.Unsigned("the bits", isFloat ? UINT32_MAX : UINT64_MAX);
      e.floatBits = static_cast<uint32_t>(bits.value_or(0));
      e.doubleBits = bits.value_or(0);
    } else if (in_.AcceptWord("nan")) {
      e.floatBits = 0x7FC00000u;
      e.doubleBits = 0x7FF8000000000000u;
    } else if (!in_.failed()) {
      RealValue(e, isFloat);
    }
    in_.Expect(TokenKind::kRightParen, "')'");
    return e;
  }

  void RealValue(Expr& e, bool isFloat) {
    std::string text;
    if (in_.At(TokenKind::kMinus)) {
      in_.Advance();
      text = "-";
    }
    const Location at = in_.Peek().at;
    if (in_.AcceptWord("inf")) {
      e.floatBits = text.empty() ? 0x7F800000u : 0xFF800000u;
      e.doubleBits = text.empty() ? 0x7FF0000000000000u : 0xFFF0000000000000u;
      return;
    }
    if (!in_.At(TokenKind::kNumber)) {
      in_.FailExpected("a number, inf, nan or bits");
      return;
    }
    text += in_.Advance().text;
    if (isFloat) {
      const std::optional<float> value = ParseFloat(text);
      if (!value) return in_.Fail(at, "number out of range for a float");
      e.floatBits = std::bit_cast<uint32_t>(*value);
    } else {
      const std::optional<double> value = ParseDouble(text);
      if (!value) return in_.Fail(at, "number out of range");
      e.doubleBits = std::bit_cast<uint64_t>(*value);
    }
  }

  TokenCursor& in_;
  int nesting_ = 0;
};

}  // namespace

Expr ParseExpression(TokenCursor& in) { return ExpressionParser(in).Expression(); }

}  // namespace vorbask::lang
