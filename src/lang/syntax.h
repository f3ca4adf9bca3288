// The parsed form of rule sources: declarations, settings and expression
// trees, with the position of everything a message may point at.
#ifndef VORBASK_LANG_SYNTAX_H_
#define VORBASK_LANG_SYNTAX_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lang/diagnostics.h"
#include "library/format.h"

namespace vorbask::lang {

using ByteString = std::vector<uint8_t>;

struct Expr {
  enum class Kind {
    kNumber,       // a number as written: OP_INT when it is an integer that fits, else OP_DOUBLE
    kBool,         // OP_BOOL with its byte
    kFloat,        // OP_FLOAT with its bits
    kDouble,       // OP_DOUBLE with its bits
    kSignatureId,  // sig(17)
    kRuleId,       // rule(17)
    kName,         // a signature or rule by name
    kCounted,      // any counted node
  };
  Kind kind = Kind::kNumber;
  Location at;

  // kNumber: the literal's magnitude and any minus signs in front of it.
  bool integer = false;  // written without fraction or exponent, and fits 64 bits
  bool negative = false;
  uint64_t magnitude = 0;  // when integer
  double value = 0;        // the magnitude as a double

  uint8_t boolByte = 0;
  uint32_t floatBits = 0;
  uint64_t doubleBits = 0;
  uint32_t id = 0;
  std::string name;
  int32_t opcode = 0;
  std::vector<Expr> children;
};

struct SignatureDecl {
  Location at;  // the keyword
  Location idAt;
  uint32_t id = 0;
  std::string name;  // empty when the signature has no name
  Location nameAt;
  uint32_t flags = 0;
  uint32_t reserved1 = 0;
  uint32_t reserved2 = 0;
  ByteString pattern;
  Location patternAt;
  ByteString aux;
  bool duplicateId = false;  // knowingly shares its id with an earlier signature
};

struct RuleDecl {
  Location at;
  Location idAt;
  uint32_t id = 0;
  std::string name;  // reference name; empty when the rule has none
  Location nameAt;
  std::optional<ByteString> storedName;  // defaults to the reference name
  uint32_t flags = 0;
  std::optional<Expr> expression;  // `= expression`
  ByteString tail;                 // `tail {..}`: bytes stored after the expression
  std::optional<ByteString> code;  // `code {..}`: the bytecode as it stands
  Location bodyAt;                 // the expression or the raw code
  bool duplicateId = false;        // knowingly shares its id with an earlier rule
};

enum class SettingKind {
  kBuildTime,        // number = FILETIME
  kHeaderReserved1,  // number
  kHeaderReserved2,  // number
  kHeaderReserved3,  // bytes
  kEnvelope,         // bytes
  kLayout,           // layout
  kContainer,        // bytes
};

// The container's length and where its sections lie.
struct Layout : SectionPlacement {
  uint32_t containerSize = 0;
};

struct Setting {
  SettingKind kind = SettingKind::kBuildTime;
  Location at;
  uint64_t number = 0;
  ByteString bytes;
  Layout layout;
};

struct Fill {
  Location at;
  uint32_t offset = 0;
  ByteString bytes;
};

// Everything parsed from the files of one build, in source order.
struct SourceUnit {
  std::vector<SignatureDecl> signatures;
  std::vector<RuleDecl> rules;
  std::vector<Setting> settings;
  std::vector<Fill> fills;
  // Names whose declaration could not be read to its end: references to them
  // are not reported again as unknown.
  std::vector<std::string> brokenNames;
};

}  // namespace vorbask::lang

#endif  // VORBASK_LANG_SYNTAX_H_
