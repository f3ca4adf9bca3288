// The words and operators of the rule language, shared by the lexer, the
// parser, the decompiler and the messages, so that all of them read and write
// the same spellings: every word is spelled here once.
#ifndef VORBASK_LANG_VOCABULARY_H_
#define VORBASK_LANG_VOCABULARY_H_

#include <cstdint>
#include <string_view>
#include <vector>

#include "lang/syntax.h"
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

// The counted operation written as a function with this name (max(a, b));
// null if none.
const CountedOperation* FindFunction(std::string_view word);
// The word or symbol the language writes a listed counted opcode with.
std::string_view SymbolOf(int32_t opcode);

// Words that cannot name a signature or a rule: every word below and the
// words of expressions (and, max, sig, ...).
bool IsReservedWord(std::string_view word);

// The characters of a word: a letter or '_' first, then letters, digits, '_'
// and '.'. A reserved word may also hold hyphens (exact-case); anywhere else a
// hyphen is a minus sign.
bool IsWordStart(char c);
bool IsWordChar(char c);

// A word the lexer reads as one name, and not reserved.
bool IsUsableName(std::string_view word);

// Words of expressions besides the operations' own.
inline constexpr std::string_view kTrueWord = "true";
inline constexpr std::string_view kFalseWord = "false";
inline constexpr std::string_view kSignatureReferenceWord = "sig";  // sig(17)
inline constexpr std::string_view kRawOperationWord = "op";         // op(add, ...), op(49, ...)
inline constexpr std::string_view kBoolWord = "bool";
inline constexpr std::string_view kFloatWord = "float";
inline constexpr std::string_view kDoubleWord = "double";

// Statements.
inline constexpr std::string_view kSignatureWord = "signature";
inline constexpr std::string_view kRuleWord = "rule";
inline constexpr std::string_view kFillWord = "fill";

// Attributes.
inline constexpr std::string_view kExactCaseWord = "exact-case";
inline constexpr std::string_view kUtf16Word = "utf16";
inline constexpr std::string_view kAuxWord = "aux";
inline constexpr std::string_view kFlagsWord = "flags";
inline constexpr std::string_view kReserved1Word = "reserved1";
inline constexpr std::string_view kReserved2Word = "reserved2";
inline constexpr std::string_view kReportableWord = "reportable";
// A record that knowingly shares its id with an earlier one.
inline constexpr std::string_view kDuplicateIdWord = "duplicate-id";
// A rule's body given as raw bytecode.
inline constexpr std::string_view kCodeWord = "code";

inline constexpr std::string_view kSignatureAttributeWords[] = {
    kExactCaseWord, kUtf16Word,     kAuxWord,        kFlagsWord,
    kReserved1Word, kReserved2Word, kDuplicateIdWord};
inline constexpr std::string_view kRuleAttributeWords[] = {kReportableWord, kFlagsWord,
                                                           kDuplicateIdWord};

// Settings: statements that describe the library file rather than a record.
struct SettingWord {
  SettingKind kind;
  std::string_view word;
};
inline constexpr SettingWord kSettingWords[] = {
    {SettingKind::kBuildTime, "build-time"},
    {SettingKind::kHeaderReserved1, "header-reserved1"},
    {SettingKind::kHeaderReserved2, "header-reserved2"},
    {SettingKind::kHeaderReserved3, "header-reserved3"},
    {SettingKind::kEnvelope, "envelope"},
    {SettingKind::kLayout, "layout"},
    {SettingKind::kContainer, "container"},
};
std::string_view SettingWordOf(SettingKind kind);
// The setting with this word; null if none.
const SettingWord* FindSettingWord(std::string_view word);

// Every word that starts a statement: signature, rule, fill and the settings.
const std::vector<std::string_view>& StatementWords();

// The items of a layout statement.
inline constexpr std::string_view kContainerSizeWord = "container-size";
inline constexpr std::string_view kTotalSizeWord = "total-size";
inline constexpr std::string_view kSignatureSectionWord = "signature-section";
inline constexpr std::string_view kRuleSectionWord = "rule-section";
inline constexpr std::string_view kLayoutWords[] = {kContainerSizeWord, kTotalSizeWord,
                                                    kSignatureSectionWord, kRuleSectionWord};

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
