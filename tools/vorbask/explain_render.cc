/*
 * Builds the text of the explain output from the library's records, the search's occurrences and
 * the evaluator's memo. A record is described by its id, then the name its source gave it when
 * that differs from the stored one, then the stored name. Lookups by id go through the library's
 * own find functions, so where several records share an id the output marks the one a reference
 * reads. RenderRule walks a rule's trace with TraceRule and prints each node indented by its
 * depth, with its value from FormatValue.
 */
#include "tools/vorbask/explain_render.h"

#include <cmath>
#include <cstdio>

#include "lang/byte_text.h"
#include "lang/vocabulary.h"
#include "library/format.h"
#include "rules/opcodes.h"
#include "rules/rule_trace.h"
#include "scanner/scan_output.h"

namespace vorbask::tool {
namespace {

// The name of a counted operation as the rule language writes it (the
// comparisons by their symbols); empty for an unlisted opcode.
std::string_view CountedName(int32_t opcode) {
  // Null for an opcode the vocabulary does not list; NodeLabel then prints the number.
  const lang::CountedOperation* operation = lang::FindCountedOperation(opcode);
  if (operation == nullptr) return {};
  return operation->precedence == lang::Precedence::kCompare ? operation->symbol : operation->name;
}

std::string RuleName(const char* stored) {
  // Empty and absent stored names print alike and without quotes, so they cannot be mistaken for a
  // quoted name.
  if (stored == nullptr || stored[0] == 0) return "(no name)";
  return "\"" + EscapeControl(stored) + "\"";
}

// "rule 1 \"Stored.Name\"", or "rule 1 name \"Stored.Name\"" with the name the
// source gave it when that differs from the stored name.
std::string DescribeRule(const SignatureLibrary& library, const RuleRecord& rule,
                         const std::string& name) {
  const char* stored = reinterpret_cast<const char*>(library.Name(rule));
  // With source name Foo: stored "Foo" gives rule 1 "Foo", and stored "Bar" gives rule 1 Foo
  // "Bar". An absent stored name compares as empty.
  const bool shown = !name.empty() && name != (stored != nullptr ? stored : "");
  return "rule " + std::to_string(rule.id) + " " + (shown ? name + " " : "") + RuleName(stored);
}

// Whether the record at index shares its id with a neighbour in its table
// (sorted by id).
template <typename Record>
bool SharesId(const std::vector<Record>& table, size_t index) {
  // This relies on the table being sorted, so records with one id are adjacent. For ids 3,5,5,7,
  // indices 1 and 2 share an id and indices 0 and 3 do not.
  return (index > 0 && table[index - 1].id == table[index].id) ||
         (index + 1 < table.size() && table[index + 1].id == table[index].id);
}

// The record a reference reads, as the module's lookup finds it.
std::string ReferenceLabel(const SignatureLibrary& library, const CatalogueNames& names,
                           const TraceNode& node) {
  const bool isSignature = node.opcode == OP_SIG;
  // The operand is an id, not an index. The lookup turns it into an index, which is negative when
  // no record has that id.
  const int32_t index = isSignature ? SignatureLibraryFindSignature(&library, node.operand)
                                    : SignatureLibraryFindRule(&library, node.operand);
  if (index < 0) {
    return (isSignature ? "sig " : "rule ") + std::to_string(node.operand) +
           " (not in the library)";
  }
  const auto i = static_cast<size_t>(index);
  const bool shared = isSignature ? SharesId(library.signatures, i) : SharesId(library.rules, i);
  return (isSignature ? DescribeSignature(library, library.signatures[i], names.Signature(i))
                      : DescribeRule(library, library.rules[i], names.Rule(i))) +
         (shared ? " (a shared id: this is the record references read)" : "");
}

std::string NodeLabel(const SignatureLibrary& library, const CatalogueNames& names,
                      const TraceNode& node) {
  switch (node.shape) {
    case TraceShape::kConstant:
      return node.opcode == OP_BOOL ? (node.value != 0 ? "true" : "false")
                                    : FormatValue(node.value);
    case TraceShape::kReference:
      return ReferenceLabel(library, names, node);
    case TraceShape::kUnreadable:
      return "(unreadable: the code ends inside this node)";
    case TraceShape::kCounted:
      break;
  }
  const std::string_view name = CountedName(node.opcode);
  std::string label =
      !name.empty() ? std::string(name) : "opcode " + std::to_string(node.opcode) + " (unlisted)";
  // A counted node with operand 0 is flagged, since no child nodes follow it.
  if (node.operand == 0) label += " (no operands)";
  return label;
}

// "  sig 17 ... (read)" for each record of each run of records that share an
// id in a table sorted by id; find is the module's lookup by id.
template <typename Record, typename Describe>
std::string SharedIdLines(const std::vector<Record>& table,
                          int32_t (*find)(const SignatureLibrary*, uint32_t),
                          const SignatureLibrary& library, Describe describe) {
  std::string text;
  // Walks runs of equal ids: end stops at the first different id, and the next run starts there.
  // For ids 2,4,4, the run at 0 is skipped and the run from 1 to 3 prints two lines.
  for (size_t begin = 0, end = 0; begin < table.size(); begin = end) {
    for (end = begin + 1; end < table.size() && table[end].id == table[begin].id;) ++end;
    if (end - begin == 1) continue;
    // find is asked once per run, and exactly the record whose index it returns is marked.
    const int32_t read = find(&library, table[begin].id);
    for (size_t i = begin; i < end; ++i) {
      text += "  " + describe(i) +
              (static_cast<int32_t>(i) == read ? "  <- references read this one" : "") + "\n";
    }
  }
  return text;
}

// Nothing is appended for level 0, the level of a rule that is no detection.
std::string ThresholdNote(int32_t level) {
  return level == 0 ? "" : "  => detection, level " + std::to_string(level);
}

}  // namespace

std::string FormatValue(double value) {
  // NaN gets a fixed spelling here instead of printf's.
  if (std::isnan(value)) return "nan";
  char text[32];
  // %.6g keeps 6 significant digits and drops trailing zeros: 0.12345678 prints 0.123457, and 1.0
  // prints 1.
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

std::string RenderSharedIds(const SignatureLibrary& library, const CatalogueNames& names) {
  const std::string lines =
      SharedIdLines(library.signatures, SignatureLibraryFindSignature, library,
                    [&](size_t i) {
                      return DescribeSignature(library, library.signatures[i], names.Signature(i));
                    }) +
      SharedIdLines(library.rules, SignatureLibraryFindRule, library, [&](size_t i) {
        return DescribeRule(library, library.rules[i], names.Rule(i));
      });
  // Empty when no id is held by two records, so Explain prints no section.
  if (lines.empty()) return "";
  return "ids held by more than one record: each record is searched, and each reportable rule\n"
         "evaluated and reported, on its own, but a reference to the id reads one record only:\n" +
         lines;
}

std::string RenderOccurrences(const SignatureLibrary& library, const CatalogueNames& names,
                              const std::vector<SignatureOccurrences>& found) {
  std::string text;
  size_t signaturesFound = 0;
  for (size_t i = 0; i < found.size(); ++i) {
    // Only signatures with occurrences get a line, but the total in the heading counts the whole
    // table.
    if (found[i].count == 0) continue;
    ++signaturesFound;
    const SignatureOccurrences& s = found[i];
    text += "  " + DescribeSignature(library, library.signatures[i], names.Signature(i)) + ": " +
            std::to_string(s.count) + (s.count == 1 ? " occurrence at " : " occurrences at ");
    // s.first holds the occurrences kept with offsets, which can be fewer than count. For example,
    // a count of 12 with 10 kept ends in ", and 2 more".
    for (size_t k = 0; k < s.first.size(); ++k) {
      if (k > 0) text += ", ";
      text += std::to_string(s.first[k].offset);
      if (s.first[k].utf16) text += " (UTF-16)";
    }
    if (s.count > s.first.size())
      text += ", and " + std::to_string(s.count - s.first.size()) + " more";
    const uint32_t id = library.signatures[i].id;
    // Such a signature is still searched and found, but every reference to its id resolves to
    // another record.
    if (SignatureLibraryFindSignature(&library, id) != static_cast<int32_t>(i)) {
      text += " (read by no rule: a reference to id " + std::to_string(id) +
              " reads another signature)";
    }
    text += "\n";
  }
  return "signatures found: " + std::to_string(signaturesFound) + " of " +
         std::to_string(library.signatures.size()) + "\n" + text;
}

std::string RenderRule(EvaluationState* state, const CatalogueNames& names, int32_t index,
                       int32_t level) {
  const SignatureLibrary& library = *state->library;
  const RuleRecord& rule = library.rules[static_cast<size_t>(index)];
  // A rule that evaluation never reached prints "(not evaluated)", and its memo value is not read.
  const bool evaluated = state->ruleEvaluated[index] == kRuleEvaluated;
  const double value = evaluated ? state->ruleValues[index] : 0.0;
  std::string text = DescribeRule(library, rule, names.Rule(static_cast<size_t>(index))) + " = " +
                     (evaluated ? FormatValue(value) : "(not evaluated)") + ThresholdNote(level) +
                     "\n";
  bool first = true;
  TraceRule(state, index, kShownDepth, [&](const TraceNode& node) {
    // Depth 0 is indented two spaces, and each deeper level two more.
    text += std::string(2 * (node.depth + 1), ' ') + NodeLabel(library, names, node);
    // A constant's label already is its value.
    if (node.shape != TraceShape::kConstant) text += " = " + FormatValue(node.value);
    if (node.childrenHidden) text += "  (deeper nodes not shown)";
    // The top node evaluated after the pass can differ from the rule's value
    // in the pass only where the rule refers to itself: during the pass such
    // a reference reads 0.
    const bool differs = first && evaluated && !(node.value == value) &&
                         !(std::isnan(node.value) && std::isnan(value));
    // Two NaNs count as equal here, because the plain comparison would flag every rule whose value
    // is NaN. Only the first node, the top, is compared.
    if (differs)
      text += "  (in the pass: " + FormatValue(value) + ", through a reference to itself)";
    first = false;
    text += "\n";
  });
  return text;
}

}  // namespace vorbask::tool
