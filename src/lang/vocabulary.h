// The words and operators of the rule language, shared by the parser and the
// decompiler so that both read and write the same spellings.
#ifndef VORBASK_LANG_VOCABULARY_H_
#define VORBASK_LANG_VOCABULARY_H_

#include <cstdint>
#include <string_view>

#include "library/format.h"

namespace vorbask::lang {

// Binding strength of the expression forms, weakest first.
enum class Precedence {
  kOr = 1,
  kXor,
  kAnd,
  kNot,
  kCompare,
  kAdditive,
  kMultiplicative,
  kUnary,  // a leading minus
  kPower,
  kPrimary,
};

// How a counted operation is written when its operands allow it.
enum class Notation {
  kInfix,     // a + b + c; needs two operands or more (comparisons: exactly two)
  kPrefix,    // not a; exactly one operand
  kFunction,  // max(a, b), root(a, b); any number of operands
};

struct CountedOperation {
  int32_t opcode;
  std::string_view name;    // in op(name, ...)
  std::string_view symbol;  // the operator or function name
  Notation notation;
  Precedence precedence;  // of the infix or prefix form
};

// The counted operation with this opcode; null for unlisted opcodes.
const CountedOperation* FindCountedOperation(int32_t opcode);
// The counted operation with this name (as in op(add, ...)); null if none.
const CountedOperation* FindCountedOperationByName(std::string_view name);

// Whether an opcode is read as a counted node (every opcode but the constants
// and the two references).
bool IsCountedOpcode(int32_t opcode);

// Words that cannot name a signature or a rule.
bool IsReservedWord(std::string_view word);

// The characters of a word: a letter or '_' first, then letters, digits, '_'
// and '.'.
bool IsWordStart(char c);
bool IsWordChar(char c);

// A word the lexer reads as one name, and not reserved.
bool IsUsableName(std::string_view word);

// Flag words.
inline constexpr std::string_view kExactCaseWord = "exact-case";
inline constexpr std::string_view kUtf16Word = "utf16";
inline constexpr std::string_view kReportableWord = "reportable";

// A flag bit that has a word of its own.
struct FlagWord {
  uint32_t bit;
  std::string_view word;
};
inline constexpr FlagWord kSignatureFlagWords[] = {{SIG_FLAG_MATCH_CASE, kExactCaseWord},
                                                   {SIG_FLAG_UTF16, kUtf16Word}};
inline constexpr FlagWord kRuleFlagWords[] = {{RULE_FLAG_REPORTABLE, kReportableWord}};

}  // namespace vorbask::lang

#endif  // VORBASK_LANG_VOCABULARY_H_
