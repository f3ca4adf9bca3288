#include "lang/vocabulary.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "rules/opcodes.h"

namespace vorbask::lang {
namespace {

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

constexpr std::array<std::string_view, 36> kReservedWords = {
    // statements and settings
    "signature",
    "rule",
    "build-time",
    "header-reserved1",
    "header-reserved2",
    "header-reserved3",
    "envelope",
    "layout",
    "fill",
    "container",
    "container-size",
    "total-size",
    "signature-section",
    "rule-section",
    // attributes
    "exact-case",
    "utf16",
    "aux",
    "flags",
    "reserved1",
    "reserved2",
    "reportable",
    "code",
    // expressions
    "and",
    "or",
    "xor",
    "not",
    "true",
    "false",
    "sig",
    "op",
    "max",
    "min",
    "root",
    "bool",
    "float",
    "double",
};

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

bool IsCountedOpcode(int32_t opcode) {
  return !(opcode >= OP_INT && opcode <= OP_DOUBLE) && opcode != OP_RULE && opcode != OP_SIG;
}

bool IsReservedWord(std::string_view word) {
  return std::find(kReservedWords.begin(), kReservedWords.end(), word) != kReservedWords.end();
}

bool IsWordStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }

bool IsWordChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.';
}

bool IsUsableName(std::string_view word) {
  if (word.empty() || IsReservedWord(word) || !IsWordStart(word[0])) return false;
  return std::all_of(word.begin(), word.end(), IsWordChar);
}

}  // namespace vorbask::lang
