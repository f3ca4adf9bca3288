/*
 * Holds the table of counted operations, pairing each opcode with its op(...) name, written
 * symbol, notation and precedence, and answers the lookups the rest of the language makes over it
 * and over the header's word lists. Each lookup scans linearly and returns a pointer into a static
 * table, or null or an empty view when nothing matches. A compile-time check ties the table to the
 * module's opcode table. IsReservedWord joins every word list, including the statement words built
 * once on first use, so IsUsableName rejects any of them as a name.
 */
#include "lang/vocabulary.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <span>

#include "rules/opcodes.h"

namespace vorbask::lang {
namespace {

// The static_assert below fails the build if a row here has no counted opcode in kOpcodeTable, or
// if the two lists differ in count. Each Find function returns the first row that matches.
constexpr std::array<CountedOperation, 17> kCountedOperations = {{
    {OP_ADD, "add", "+", Notation::kInfix, Precedence::kAdditive},
    {OP_SUB, "sub", "-", Notation::kInfix, Precedence::kAdditive},
    {OP_MUL, "mul", "*", Notation::kInfix, Precedence::kMultiplicative},
    {OP_DIV, "div", "/", Notation::kInfix, Precedence::kMultiplicative},
    {OP_POW, "pow", "^", Notation::kInfix, Precedence::kPower},
    {OP_ROOT, "root", "root", Notation::kFunction, Precedence::kPrimary},
    {OP_AND, "and", "and", Notation::kInfix, Precedence::kAnd},
    {OP_OR, "or", "or", Notation::kInfix, Precedence::kOr},
    {OP_NOT, "not", "not", Notation::kPrefix, Precedence::kNot},
    {OP_XOR, "xor", "xor", Notation::kInfix, Precedence::kXor},
    {OP_MAX, "max", "max", Notation::kFunction, Precedence::kPrimary},
    {OP_MIN, "min", "min", Notation::kFunction, Precedence::kPrimary},
    {OP_GT, "gt", ">", Notation::kInfix, Precedence::kCompare},
    {OP_GE, "ge", ">=", Notation::kInfix, Precedence::kCompare},
    {OP_EQ, "eq", "==", Notation::kInfix, Precedence::kCompare},
    {OP_LE, "le", "<=", Notation::kInfix, Precedence::kCompare},
    {OP_LT, "lt", "<", Notation::kInfix, Precedence::kCompare},
}};

// The words of expressions besides the operations' own (and, max, ...) and
// `rule`, which also starts a statement; the other reserved words are those
// of the header.
constexpr std::string_view kExpressionWords[] = {
    kTrueWord,  kFalseWord,  kSignatureReferenceWord, kRawOperationWord, kBoolWord,
    kFloatWord, kDoubleWord,
};

// Whether an operation's symbol is a word (and, max) rather than signs (+).
bool IsOperationWord(std::string_view word) {
  // Only symbols that begin like a word count. "and", "max" and "root" are reserved; "+" and ">="
  // are found in the table but are signs, so they are not words. The emptiness test keeps word[0]
  // from being read on an empty word.
  return std::any_of(kCountedOperations.begin(), kCountedOperations.end(),
                     [&](const CountedOperation& op) { return op.symbol == word; }) &&
         !word.empty() && IsWordStart(word[0]);
}

// The operations here are the module's listed counted opcodes, each once.
constexpr bool OperationsMatchTheOpcodeTable() {
  // Counts the kCounted rows of kOpcodeTable. Every row here must also be a listed, counted
  // opcode, so with no opcode listed twice here, equal counts mean both lists name the same
  // operations.
  size_t listed = 0;
  for (const OpcodeRow& row : kOpcodeTable) listed += row.shape == NodeShape::kCounted ? 1 : 0;
  for (const CountedOperation& op : kCountedOperations) {
    if (!IsListedOpcode(op.opcode) || !IsCountedOpcode(op.opcode)) return false;
  }
  return listed == kCountedOperations.size();
}
// Evaluated at compile time, so a mismatch stops the build instead of making FindCountedOperation
// return null at run time.
static_assert(OperationsMatchTheOpcodeTable(),
              "kCountedOperations and kOpcodeTable list different operations");

// Serves both the fixed arrays and the vector from StatementWords, each viewed as a span.
bool IsIn(std::string_view word, std::span<const std::string_view> words) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

}  // namespace

const CountedOperation* FindCountedOperation(int32_t opcode) {
  for (const CountedOperation& op : kCountedOperations) {
    if (op.opcode == opcode) return &op;
  }
  return nullptr;
}

const CountedOperation* FindCountedOperationByName(std::string_view name) {
  for (const CountedOperation& op : kCountedOperations) {
    if (op.name == name) return &op;
  }
  return nullptr;
}

// Only rows in function notation match. "max" finds OP_MAX, while "and" and "+" yield null even
// though they are symbols.
const CountedOperation* FindFunction(std::string_view word) {
  for (const CountedOperation& op : kCountedOperations) {
    if (op.notation == Notation::kFunction && op.symbol == word) return &op;
  }
  return nullptr;
}

// An opcode with no row yields an empty view rather than null.
std::string_view SymbolOf(int32_t opcode) {
  const CountedOperation* const op = FindCountedOperation(opcode);
  return op != nullptr ? op->symbol : std::string_view{};
}

// The result is the union of the lists, and the order of the tests changes nothing but speed.
// "layout" is caught through the settings in StatementWords, "container-size" through
// kLayoutWords, and "code" by the last test.
bool IsReservedWord(std::string_view word) {
  return IsIn(word, kExpressionWords) || IsOperationWord(word) || IsIn(word, StatementWords()) ||
         IsIn(word, kSignatureAttributeWords) || IsIn(word, kRuleAttributeWords) ||
         IsIn(word, kLayoutWords) || word == kCodeWord;
}

// Yields an empty view for a kind that has no row in kSettingWords.
std::string_view SettingWordOf(SettingKind kind) {
  for (const SettingWord& s : kSettingWords) {
    if (s.kind == kind) return s.word;
  }
  return {};
}

const SettingWord* FindSettingWord(std::string_view word) {
  for (const SettingWord& s : kSettingWords) {
    if (s.word == word) return &s;
  }
  return nullptr;
}

// The vector is built once, on the first call, as a function-local static, and lives for the rest
// of the program. It holds signature, rule and fill, then the setting words in table order.
const std::vector<std::string_view>& StatementWords() {
  static const std::vector<std::string_view> words = [] {
    std::vector<std::string_view> all = {kSignatureWord, kRuleWord, kFillWord};
    for (const SettingWord& s : kSettingWords) all.push_back(s.word);
    return all;
  }();
  return words;
}

// The cast to unsigned char keeps a byte above 0x7F from reaching isalpha as a negative value,
// which is undefined.
bool IsWordStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }

// A '.' may appear inside a word but cannot start one, so "a.b" is one word while ".a" is not.
bool IsWordChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.';
}

// "_x1" is usable. "rule" fails as reserved, "1x" fails the start test, and "x-y" fails because
// '-' is not a word character.
bool IsUsableName(std::string_view word) {
  if (word.empty() || IsReservedWord(word) || !IsWordStart(word[0])) return false;
  return std::all_of(word.begin(), word.end(), IsWordChar);
}

}  // namespace vorbask::lang
