// Each node is written in the form that the parser reads back into exactly
// that node: infix where the operand count allows it, a function form
// otherwise (op(add, x) for an addition with one operand, op(7, ...) for an
// unlisted opcode). Parentheses go where the parser would otherwise group
// differently: around a weaker operand, around an operand with the same
// operator (else the two would merge into one counted node), and around a
// later operand of the same strength (chains group to the left).
#include "lang/decompiler.h"

#include <bit>
#include <cmath>

#include "lang/byte_text.h"
#include "lang/numbers.h"
#include "lang/vocabulary.h"
#include "rules/opcodes.h"

namespace vorbask::lang {
namespace {

constexpr uint64_t kDoubleQuietNan = 0x7FF8000000000000u;
// Only these exact patterns get the short nan form; any other NaN is written with its bits, so
// that reading it back restores them.
constexpr uint32_t kFloatQuietNan = 0x7FC00000u;

// precedence tells an enclosing operator whether to parenthesise this text, and opcode lets it
// spot an operand with its own operator.
struct Text {
  std::string text;
  Precedence precedence;
  int32_t opcode;  // of a counted node written infix or prefix; else 0
};

std::string DoubleLiteral(uint64_t bits, bool& negative) {
  const double value = std::bit_cast<double>(bits);
  negative = false;
  if (std::isinf(value)) return value > 0 ? "double(inf)" : "double(-inf)";
  if (std::isnan(value)) {
    return bits == kDoubleQuietNan ? "double(nan)" : "double(bits " + FormatHex(bits, 16) + ")";
  }
  std::string text = FormatShortest(value);
  // An integral result such as 3 becomes "3.0", so that it reads back as OP_DOUBLE and not as
  // OP_INT.
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  // A leading '-' ranks the literal as unary, so that an enclosing operator groups it where
  // needed; infinities and NaN use a function form and leave negative false.
  negative = text[0] == '-';
  return text;
}

std::string FloatLiteral(uint32_t bits) {
  const float value = std::bit_cast<float>(bits);
  if (std::isinf(value)) return value > 0 ? "float(inf)" : "float(-inf)";
  if (std::isnan(value)) {
    return bits == kFloatQuietNan ? "float(nan)" : "float(bits " + FormatHex(bits, 8) + ")";
  }
  return "float(" + FormatShortest(value) + ")";
}

class Decompiler {
 public:
  explicit Decompiler(const ReferenceNames& names) : names_(names) {}

  Text Write(const Node& node) {
    switch (node.opcode) {
      case OP_INT: {
        const auto value = static_cast<int32_t>(node.bits32);
        // A negative value such as -3 is ranked unary, for the same grouping reason as negative
        // doubles.
        return {std::to_string(value), value < 0 ? Precedence::kUnary : Precedence::kPrimary, 0};
      }
      case OP_BOOL:
        // 1 and 0 get the true and false words; any other byte, such as 2, is written as kBoolWord
        // followed by "(2)", which keeps its exact value.
        return Primary(node.bits32 == 1 ? std::string(kTrueWord)
                       : node.bits32 == 0
                           ? std::string(kFalseWord)
                           : std::string(kBoolWord) + "(" + std::to_string(node.bits32) + ")");
      case OP_FLOAT:
        return Primary(FloatLiteral(node.bits32));
      case OP_DOUBLE: {
        bool negative;
        std::string text = DoubleLiteral(node.bits64, negative);
        return {std::move(text), negative ? Precedence::kUnary : Precedence::kPrimary, 0};
      }
      case OP_SIG:
        return Primary(Reference(kSignatureReferenceWord, names_.signature, node.bits32));
      case OP_RULE:
        return Primary(Reference(kRuleWord, names_.rule, node.bits32));
      default:
        return Counted(node);
    }
  }

 private:
  static Text Primary(std::string text) { return {std::move(text), Precedence::kPrimary, 0}; }

  static std::string Reference(std::string_view word,
                               const std::function<std::string(uint32_t)>& name, uint32_t id) {
    // With no name function, or an empty name for the id, the form becomes the word followed by
    // the id in parentheses: id 7 gives word(7).
    std::string text = name ? name(id) : std::string();
    return text.empty() ? std::string(word) + "(" + std::to_string(id) + ")" : text;
  }

  // Infix needs exactly two operands for a comparison and at least two for any other operator; a
  // prefix operator needs exactly one; function notation takes any count. Any other case,
  // including an unlisted opcode, takes the raw form.
  Text Counted(const Node& node) {
    const CountedOperation* op = FindCountedOperation(node.opcode);
    const size_t count = node.children.size();
    if (op != nullptr) {
      const bool compare = op->precedence == Precedence::kCompare;
      if (op->notation == Notation::kInfix && (compare ? count == 2 : count >= 2)) {
        return Infix(node, *op);
      }
      if (op->notation == Notation::kPrefix && count == 1) {
        const Text operand = Write(node.children[0]);
        // The operand is parenthesised when it is weaker than not, and the result carries this
        // node's opcode for the level above.
        return {"not " + Grouped(operand, operand.precedence < Precedence::kNot), Precedence::kNot,
                node.opcode};
      }
      if (op->notation == Notation::kFunction) {
        return Primary(std::string(op->symbol) + "(" + Arguments(node) + ")");
      }
    }
    // A listed operation is named by its name, an unlisted one by its number, so opcode 7 with no
    // children gives kRawOperationWord followed by "(7)".
    std::string opcode = op != nullptr ? std::string(op->name) : std::to_string(node.opcode);
    return Primary(std::string(kRawOperationWord) + "(" + opcode +
                   (count > 0 ? ", " + Arguments(node) : "") + ")");
  }

  Text Infix(const Node& node, const CountedOperation& op) {
    const Precedence level = op.precedence;
    const bool compare = level == Precedence::kCompare;
    std::string text;
    for (size_t i = 0; i < node.children.size(); ++i) {
      const Text operand = Write(node.children[i]);
      bool group;
      if (i == 0) {
        // A first operand at the same level is grouped when it has this node's opcode, since
        // otherwise reparsing would merge the two into one counted node with more operands. Under
        // a comparison it is always grouped at that level.
        group = operand.precedence < level ||
                (operand.precedence == level && (operand.opcode == node.opcode || compare));
      } else {
        // Any later operand at the same level is grouped, since chains group to the left: an
        // addition of a and (b plus c) keeps its parentheses.
        group = operand.precedence <= level;
        text += " " + std::string(op.symbol) + " ";
      }
      text += Grouped(operand, group);
    }
    return {std::move(text), level, node.opcode};
  }

  // Arguments are separated by commas and never grouped, since each one sits in its own argument
  // slot.
  std::string Arguments(const Node& node) {
    std::string text;
    for (size_t i = 0; i < node.children.size(); ++i) {
      if (i > 0) text += ", ";
      text += Write(node.children[i]).text;
    }
    return text;
  }

  static std::string Grouped(const Text& operand, bool group) {
    return group ? "(" + operand.text + ")" : operand.text;
  }

  const ReferenceNames& names_;
};

}  // namespace

std::string DecompileNode(const Node& node, const ReferenceNames& names) {
  return Decompiler(names).Write(node).text;
}

std::optional<std::string> DecompileExpression(std::span<const uint8_t> code,
                                               const ReferenceNames& names) {
  size_t end = 0;
  const std::optional<Node> node = DecodeNode(code, &end);
  // Code that fails to decode, or that has bytes after the node, gives nullopt, since an
  // expression alone cannot carry a tail.
  if (!node || end != code.size()) return std::nullopt;
  return DecompileNode(*node, names);
}

// Yields one of three forms: malformed code becomes "code" and a hex block of all bytes;
// well-formed code becomes "= expr"; trailing bytes are added as a "tail" hex block. indent goes
// through to FormatHexBlock for its continuation lines.
std::string DecompileRuleBody(std::span<const uint8_t> code, const ReferenceNames& names,
                              int indent) {
  size_t end = 0;
  const std::optional<Node> node = DecodeNode(code, &end);
  if (!node) return "code " + FormatHexBlock(code, indent);
  std::string body = "= " + DecompileNode(*node, names);
  if (end < code.size()) body += " tail " + FormatHexBlock(code.subspan(end), indent);
  return body;
}

}  // namespace vorbask::lang
