// A ScanEngine ties one loaded library to a pattern matcher and holds the
// state of one scan: which signatures the current buffer holds and which rules
// have been evaluated for it, with their values.
//
// What construction learns about the library (the matcher and its index, the
// rule graph, the baseline) is read-only once built and lives in ScanTables,
// which engines share by reference count: engines made from one ScanTables
// may run passes on different threads at the same time, each in its own
// per-pass state.
//
// A pass evaluates only the rules whose value the buffer can change (and
// those whose value may depend on the order of evaluation); the others keep
// the value they have with nothing found. ScanEngineForEachFiredRule gives
// the rules that fired with their values, and detections.h the ones reported
// of them; the memo (ruleEvaluated, ruleValues) holds what the pass
// evaluated, and ScanEngineEvaluateEveryReportableRule completes it for tools
// that show every rule.
//
// The lists through which a pass knows what it touched have a fixed room, so
// that an engine's own memory does not grow with the library. A buffer that
// finds more signatures or changes more rules than they hold takes the exact
// way instead: every reportable rule evaluated in catalogue order, as if no
// rule could be skipped, and the next pass clears whole arrays where a list
// overflowed. That costs what a pass over every rule costs, which only a
// buffer with thousands of findings meets, where the search costs more.
//
// Each signature is registered with the matcher once per form (its bytes,
// and its UTF-16 form where flagged), under a value that names both the
// signature and the form (SignatureHitValue), so that a hit says which form
// was found where.
#ifndef VORBASK_RULES_SCAN_ENGINE_H_
#define VORBASK_RULES_SCAN_ENGINE_H_

#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/allocation.h"
#include "library/signature_library.h"
#include "matcher/pattern_matcher.h"
#include "matcher/pattern_stream.h"
#include "rules/evaluator.h"
#include "rules/index_list.h"
#include "rules/opcodes.h"
#include "rules/rule_graph.h"

namespace vorbask {

// A static reportable rule that fires with nothing found (a constant, a
// negation), and its value then.
struct BaselineRule {
  int32_t index;
  double value;
};

// What a pass reads and never writes: built once, then shared.
struct ScanTables {
  SignatureLibraryPtr ownedLibrary;           // null when the library is the caller's
  const SignatureLibrary* library = nullptr;  // ownedLibrary's, or the caller's
  BuiltMatcherPtr matcher;
  RuleGraph graph;
  ResolvedReferences references;       // into graph
  std::vector<BaselineRule> baseline;  // ascending index
};

using ScanTablesPtr = std::shared_ptr<const ScanTables>;

struct ScanEngine {
  ScanTablesPtr tables;
  const SignatureLibrary* library = nullptr;  // tables->library
  PatternSearchScratchPtr searchScratch;      // the searches' working memory
  ZeroedArray<uint8_t> signatureHits;         // S bytes; null when S is 0
  ZeroedArray<uint8_t> ruleEvaluated;         // R bytes; null when R is 0
  ZeroedArray<double> ruleValues;             // R values; null when R is 0

  // The state of the last pass, so that the next one clears only what it
  // touched: three lists of a fixed room in one block.
  std::unique_ptr<int32_t[]> listStorage;
  IndexList foundSignatures;  // distinct, in the order found
  EvaluationLog log;          // the memo marks set
  // The static rules that a found signature can change (ruleAffected set);
  // after the pass, the reportable ones among them, ascending.
  IndexList affectedRules;
  ZeroedArray<uint8_t> ruleAffected;  // R bytes, 1 while affected; null when R is 0
  // The last pass evaluated every reportable rule (a list overflowed).
  bool everyRuleEvaluated = false;

  // A pass over a stream: what its search carries between pieces, and
  // whether a feed failed (the pass then fails).
  PatternStream stream;
  bool streamFailed = false;
};

struct ScanEngineDeleter {
  void operator()(ScanEngine* engine) const noexcept;
};
using ScanEnginePtr = std::unique_ptr<ScanEngine, ScanEngineDeleter>;

// Builds the tables of library: every signature's pattern (and its UTF-16
// form where flagged) registered under its catalogue index, the index built
// once, the rule graph made and the values of the rules with nothing found
// taken. The first form leaves the library the caller's (it must outlive the
// tables); the second takes it. Null for a null library or when any
// allocation fails.
ScanTablesPtr ScanTablesCreate(const SignatureLibrary* library) noexcept;
ScanTablesPtr ScanTablesCreate(SignatureLibraryPtr library) noexcept;

// The room of each of a pass's lists, in entries: a pass that finds more
// signatures, or evaluates or changes more rules, takes the exact way through
// every rule (16 KiB a list).
inline constexpr uint32_t kPassListRoom = 4096;

// An engine over shared tables, with its own per-pass state; or, in the
// second form, over tables of its own made from library (which outlives the
// engine). listRoom (any value, 0 included) bounds each pass list; lists
// never take more room than there are signatures or rules. Null for null
// tables or library, or when memory runs out.
ScanEnginePtr ScanEngineCreate(ScanTablesPtr tables, uint32_t listRoom = kPassListRoom) noexcept;
ScanEnginePtr ScanEngineCreate(const SignatureLibrary* library,
                               uint32_t listRoom = kPassListRoom) noexcept;
void ScanEngineFree(ScanEngine* engine) noexcept;

// The forms in which a signature's pattern is searched for.
enum class PatternForm : uint8_t { kBytes = 0, kUtf16 = 1 };

// The value a form of signature `index` is registered under, and back. The
// form takes the lowest bit, so at most kMaxSignatureCount signatures fit.
inline constexpr int32_t kPatternFormBits = 1;
inline constexpr size_t kMaxSignatureCount = (size_t{INT32_MAX} >> kPatternFormBits) + 1;
inline constexpr int32_t SignatureHitValue(int32_t index, PatternForm form) {
  return index << kPatternFormBits | static_cast<int32_t>(form);
}
inline constexpr int32_t SignatureOfHitValue(int32_t value) { return value >> kPatternFormBits; }
inline constexpr PatternForm FormOfHitValue(int32_t value) {
  return static_cast<PatternForm>(value & ((1 << kPatternFormBits) - 1));
}

// What construction registers: every signature's pattern, and its UTF-16
// form where flagged, under SignatureHitValue of the signature's index in
// library's signatures (a pattern that the matcher refuses for its content
// is left out). False when memory runs out (the matcher then holds only part of
// them) or when there are more than kMaxSignatureCount signatures. Also for
// tools that count what a library makes the matcher search for.
bool ScanEngineRegisterSignatures(PatternMatcher* matcher,
                                  const SignatureLibrary& library) noexcept;

// Failures of a pass.
inline constexpr int32_t kPassBadArgument = -1;
inline constexpr int32_t kPassNoLibrary = -2;
inline constexpr int32_t kPassOutOfMemory = -3;

// One pass over data[0 .. length-1]: clear the state, search, evaluate the
// reportable rules. Yields the number of reportable rules above 0.0001;
// kPassBadArgument for a null engine, null data or a length of 0;
// kPassNoLibrary for an engine without library; kPassOutOfMemory when the
// search could not run (no rule is evaluated then). Allocates nothing.
int32_t ScanEngineRunPass(ScanEngine* engine, const uint8_t* data, uint32_t length) noexcept;

// One occurrence of a signature that the search found: where it starts (in
// the buffer, or in the stream) and in which form.
struct SignatureHit {
  int64_t position;
  int32_t signature;  // catalogue index
  PatternForm form;
};
using SignatureHitObserver = void (*)(const SignatureHit& hit, void* user);

// The same pass, handing each hit of its search to observe as well, for
// tools that show what was found where. observe must not be null.
int32_t ScanEngineRunPass(ScanEngine* engine, const uint8_t* data, uint32_t length,
                          SignatureHitObserver observe, void* user) noexcept;

// The pass in its steps, for callers that mark the found signatures
// themselves or feed a stream: Begin clears the last pass's state (and
// starts a new stream), ScanEngineMarkSignature marks, ScanEngineFeed
// searches the next piece of the stream, Finish evaluates and yields what
// ScanEngineRunPass yields (kPassOutOfMemory, with no rule evaluated, when a
// feed of the pass failed).
void ScanEngineBeginPass(ScanEngine* engine) noexcept;
int32_t ScanEngineFinishPass(ScanEngine* engine) noexcept;

// Searches piece[0 .. length-1], the next bytes of the pass's stream, and
// marks the signatures found: after the last piece, ScanEngineFinishPass
// gives exactly what one ScanEngineRunPass over the whole stream would (and
// a stream beyond 4 GiB is searched whole). Pieces may have any length, 0
// included; a pass fed no bytes at all evaluates the rules with nothing
// found. 0; kPassBadArgument for a null engine or a null piece of some
// length; kPassNoLibrary; kPassOutOfMemory when the search cannot run (the
// first feed of an engine allocates room for the longest pattern's bytes,
// once) or an earlier feed of the pass failed. scan_stream.cc has the way.
int32_t ScanEngineFeed(ScanEngine* engine, const uint8_t* piece, size_t length) noexcept;
// The same, handing each hit to observe (not null), at its position in the
// stream.
int32_t ScanEngineFeed(ScanEngine* engine, const uint8_t* piece, size_t length,
                       SignatureHitObserver observe, void* user) noexcept;

// Marks the signature at catalogue index `index` as found.
void ScanEngineMarkSignature(ScanEngine* engine, int32_t index) noexcept;

// The hit callback of the pass: marks the signature of hit value `value`.
void ScanEngineMarkHit(int32_t position, int32_t value, void* user) noexcept;

// Calls visit(index, value) for every reportable rule that fired in the last
// pass (value above 0.0001), in catalogue order.
template <typename Visit>
void ScanEngineForEachFiredRule(const ScanEngine& engine, Visit&& visit);

// Evaluates, after a pass, every reportable rule that the pass left
// unevaluated, as the pass would have: afterwards the memo holds every value
// that evaluating all reportable rules in catalogue order gives.
void ScanEngineEvaluateEveryReportableRule(ScanEngine* engine) noexcept;

// The evaluation state over the engine's members.
EvaluationState ScanEngineEvaluationState(ScanEngine* engine) noexcept;

// Calls visit(index) for every reportable rule of graph, in catalogue order:
// the exact way of a pass, and what tools that show every rule complete.
template <typename Visit>
void ForEachReportableRule(const RuleGraph& graph, Visit&& visit) {
  const std::vector<uint8_t>& flags = graph.ruleFlags;
  for (size_t i = 0; i < flags.size(); ++i) {
    if ((flags[i] & kRuleFlagReportable) != 0) visit(static_cast<int32_t>(i));
  }
}

// The reportable rules of a pass that did not take the exact way, in
// catalogue order: three ascending lists merged, once for the evaluation and
// once for the reading. Calls evaluated(index) for each rule that the pass
// evaluates, the affected reportable ones and those evaluated in every pass
// (disjoint), and unaffected(rule) for each baseline rule that is not
// affected, which fires with its stored value; the baseline rules that were
// affected come from the first list.
template <typename Evaluated, typename Unaffected>
void ForEachPassRule(const ScanEngine& engine, Evaluated&& evaluated, Unaffected&& unaffected) {
  const int32_t* affected = engine.affectedRules.entries;
  const int32_t* const affectedEnd = affected + engine.affectedRules.count;
  const std::vector<int32_t>& alwaysEvaluated = engine.tables->graph.alwaysEvaluated;
  const int32_t* always = alwaysEvaluated.data();
  const int32_t* const alwaysEnd = always + alwaysEvaluated.size();
  const BaselineRule* baseline = engine.tables->baseline.data();
  const BaselineRule* const baselineEnd = baseline + engine.tables->baseline.size();
  constexpr int32_t kNone = INT32_MAX;
  for (;;) {
    while (baseline != baselineEnd &&
           engine.ruleAffected[static_cast<size_t>(baseline->index)] != 0) {
      ++baseline;
    }
    const int32_t a = affected != affectedEnd ? *affected : kNone;
    const int32_t b = always != alwaysEnd ? *always : kNone;
    const int32_t c = baseline != baselineEnd ? baseline->index : kNone;
    if (a == kNone && b == kNone && c == kNone) return;
    if (c < a && c < b) {
      unaffected(*baseline++);
      continue;
    }
    evaluated(a < b ? *affected++ : *always++);
  }
}

// Implementation of ScanEngineForEachFiredRule: the rules the pass evaluated
// or left at their baseline, or, after a pass that evaluated every
// reportable rule, the memo of them all.
template <typename Visit>
void ScanEngineForEachFiredRule(const ScanEngine& engine, Visit&& visit) {
  const auto visitFromMemo = [&](int32_t index) {
    const double value = engine.ruleValues[static_cast<size_t>(index)];
    if (value > kTruthThreshold) visit(index, value);
  };
  if (engine.everyRuleEvaluated) {
    ForEachReportableRule(engine.tables->graph, visitFromMemo);
    return;
  }
  ForEachPassRule(engine, visitFromMemo,
                  [&](const BaselineRule& rule) { visit(rule.index, rule.value); });
}

}  // namespace vorbask

#endif  // VORBASK_RULES_SCAN_ENGINE_H_
