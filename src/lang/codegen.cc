/*
 * Turns a parsed expression into rule bytecode by a recursive walk, appending each node to a
 * buffer the caller owns. Number literals pick OP_INT or OP_DOUBLE by range. Names are looked up
 * in Symbols and become OP_RULE or OP_SIG references. Every reference written, whether by id or by
 * name, is also recorded with its source location. An unknown name still writes an OP_SIG
 * reference with id 0, so the code keeps its shape, and marks the result incomplete.
 */
#include "lang/codegen.h"

#include <algorithm>
#include <bit>

#include "lang/suggestion.h"
#include "rules/opcodes.h"

namespace vorbask::lang {
namespace {

// Magnitude of the most negative 32-bit value; the sign of a literal is kept apart from its
// magnitude.
constexpr uint64_t kLargestNegativeInt = uint64_t{1} << 31;

// An integer literal that fits 32 bits is OP_INT; every other number OP_DOUBLE.
void GenerateNumber(const Expr& e, ByteString& out) {
  if (e.integer && !e.negative && e.magnitude <= INT32_MAX) {
    return AppendInt(out, static_cast<int32_t>(e.magnitude));
  }
  // For -2147483648 the magnitude equals kLargestNegativeInt. Negating in 64 bits gives INT32_MIN
  // without overflow, while -2147483649 goes on to OP_DOUBLE.
  if (e.integer && e.negative && e.magnitude <= kLargestNegativeInt) {
    return AppendInt(out, static_cast<int32_t>(-static_cast<int64_t>(e.magnitude)));
  }
  // Covers non-integer literals and integers outside the 32-bit range. value holds no sign, so the
  // sign is applied here.
  AppendDouble(out, std::bit_cast<uint64_t>(e.negative ? -e.value : e.value));
}

class Generator {
 public:
  Generator(const Symbols& symbols, ByteString& out, std::vector<CodeReference>& references,
            Diagnostics& diagnostics)
      : symbols_(symbols), out_(out), references_(references), diagnostics_(diagnostics) {}

  void Generate(const Expr& e) {
    switch (e.kind) {
      case Expr::Kind::kNumber:
        return GenerateNumber(e, out_);
      case Expr::Kind::kBool:
        return AppendBool(out_, e.boolByte);
      case Expr::Kind::kFloat:
        return AppendFloat(out_, e.floatBits);
      case Expr::Kind::kDouble:
        return AppendDouble(out_, e.doubleBits);
      case Expr::Kind::kSignatureId:
        return Reference(OP_SIG, e.id, e.at);
      case Expr::Kind::kRuleId:
        return Reference(OP_RULE, e.id, e.at);
      case Expr::Kind::kName:
        return Name(e);
      case Expr::Kind::kCounted:
        // The children follow their header in source order, matching the layout of a counted node.
        AppendCountedHeader(out_, e.opcode, static_cast<uint8_t>(e.children.size()));
        for (const Expr& child : e.children) Generate(child);
        return;
    }
  }

  bool complete() const { return complete_; }

 private:
  // Recording each reference alongside its bytes lets the caller see every id the code uses and
  // where the source wrote it.
  void Reference(int32_t opcode, uint32_t id, Location at) {
    AppendReference(out_, opcode, id);
    references_.push_back({opcode, id, at});
  }

  void Name(const Expr& e) {
    const auto found = symbols_.names.find(e.name);
    if (found != symbols_.names.end()) {
      return Reference(found->second.isRule ? OP_RULE : OP_SIG, found->second.id, e.at);
    }
    AppendReference(out_, OP_SIG, 0);  // keeps the shape; the build fails anyway
    complete_ = false;
    const auto& broken = symbols_.broken;
    // A name whose declaration failed to parse already has an error, so a second error is not
    // added for it.
    if (std::find(broken.begin(), broken.end(), e.name) == broken.end()) {
      diagnostics_.Error(e.at, "no signature or rule is named '" + e.name + "'" + Hint(e.name));
    }
  }

  // A declared name close to the unknown one, if any.
  std::string Hint(const std::string& unknown) const {
    std::vector<std::string_view> names;
    names.reserve(symbols_.names.size());
    for (const auto& entry : symbols_.names) names.push_back(entry.first);
    return DidYouMean(unknown, names);
  }

  const Symbols& symbols_;
  ByteString& out_;
  std::vector<CodeReference>& references_;
  Diagnostics& diagnostics_;
  bool complete_ = true;
};

}  // namespace

bool GenerateCode(const Expr& expr, const Symbols& symbols, ByteString& out,
                  std::vector<CodeReference>& references, Diagnostics& diagnostics) {
  Generator generator(symbols, out, references, diagnostics);
  generator.Generate(expr);
  // Generate always writes a full tree; the return value alone tells whether that code can be
  // used.
  return generator.complete();
}

}  // namespace vorbask::lang
