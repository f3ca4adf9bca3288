// Turns parsed expressions into bytecode, resolving names to ids.
#ifndef VORBASK_LANG_CODEGEN_H_
#define VORBASK_LANG_CODEGEN_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "lang/bytecode.h"
#include "lang/diagnostics.h"
#include "lang/syntax.h"

namespace vorbask::lang {

struct Symbol {
  bool isRule = false;
  uint32_t id = 0;
  Location at;
};

struct Symbols {
  std::map<std::string, Symbol> names;
  std::vector<std::string> broken;  // declared, but the declaration failed to parse
};

// A reference in the compiled code, with where the source wrote it.
struct CodeReference {
  int32_t opcode = 0;  // OP_SIG or OP_RULE
  uint32_t id = 0;
  Location at;
};

// Appends the bytecode of expr to out and its references to references.
// Unknown names are reported; the result is then incomplete, and false.
bool GenerateCode(const Expr& expr, const Symbols& symbols, ByteString& out,
                  std::vector<CodeReference>& references, Diagnostics& diagnostics);

}  // namespace vorbask::lang

#endif  // VORBASK_LANG_CODEGEN_H_
