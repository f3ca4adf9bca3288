// The per-buffer pass of the scan engine.
//
// A pass gives the same count, the same fired rules and the same values as
// evaluating every reportable rule in catalogue order, at a cost that follows
// what the buffer holds (rule_graph.cc explains why skipping is exact):
//   1. Clear what the last pass set: the hit bytes of the signatures it
//      found, the memo marks it set, the affected marks.
//   2. Search; the hit callback notes each signature the first time it is
//      found (a hit's value names the signature and the form found).
//   3. From the found signatures, follow the parent links up: the static
//      rules reached are the affected ones. Keep the reportable among them,
//      in catalogue order.
//   4. Evaluate, in catalogue order, the affected reportable rules and the
//      rules evaluated in every pass; count those that fire.
//   5. Every baseline rule that is not affected fires with its stored value,
//      without being evaluated.
// Steps 4 and 5 walk the merge of ForEachPassRule (scan_engine.h), the same
// that ScanEngineForEachFiredRule reads the pass's outcome through.
// When a list overflows (a buffer with thousands of findings), steps 3 to 5
// give way to the exact pass over everything: every reportable rule
// evaluated in catalogue order; and the next pass clears whole arrays where a
// list could not say what was set. Nothing is allocated. The shared tables
// are only read; everything written is the engine's own.
#include <algorithm>
#include <climits>
#include <cstring>

#include "base/assertion.h"
#include "rules/observed_pass.h"
#include "rules/opcodes.h"
#include "rules/scan_engine.h"

namespace vorbask {
namespace {

// Marks the static rules that refer to node (a signature, or a rule after
// the signatures) as affected, and queues them.
void AffectParentsOf(ScanEngine& engine, size_t node) noexcept {
  for (const int32_t parent : ParentsOf(engine.tables->graph.parents, node)) {
    uint8_t& affected = engine.ruleAffected[static_cast<size_t>(parent)];
    if (affected != 0) continue;
    affected = 1;
    engine.affectedRules.Push(parent);
  }
}

// Step 3: the affected static rules; then only the reportable ones stay
// (marked), ascending. False when they did not fit in the list.
bool FindAffectedRules(ScanEngine& engine) noexcept {
  const size_t signatureCount = engine.library->signatures.size();
  IndexList& list = engine.affectedRules;
  for (uint32_t k = 0; k < engine.foundSignatures.count; ++k) {
    AffectParentsOf(engine, static_cast<size_t>(engine.foundSignatures.entries[k]));
  }
  for (uint32_t k = 0; k < list.count && !list.overflowed; ++k) {
    AffectParentsOf(engine, signatureCount + static_cast<size_t>(list.entries[k]));
  }
  if (list.overflowed) return false;
  const std::vector<uint8_t>& flags = engine.tables->graph.ruleFlags;
  int32_t* const affected = list.entries;
  uint32_t kept = 0;
  for (uint32_t k = 0; k < list.count; ++k) {
    const auto rule = static_cast<size_t>(affected[k]);
    if ((flags[rule] & kRuleFlagReportable) != 0) {
      affected[kept++] = affected[k];
    } else {
      engine.ruleAffected[rule] = 0;
    }
  }
  list.count = kept;
  std::sort(affected, affected + kept);
  return true;
}

// Steps 4 and 5: the affected reportable rules and those evaluated in every
// pass, evaluated in catalogue order; the baseline rules that are not
// affected fire with their stored values.
int32_t EvaluateRules(ScanEngine& engine, EvaluationState& state) noexcept {
  int32_t fired = 0;
  ForEachPassRule(
      engine,
      [&](int32_t index) {
        // NaN is not above the threshold.
        if (EvaluateRule(&state, index) > kTruthThreshold) ++fired;
      },
      [&](const BaselineRule&) { ++fired; });
  return fired;
}

// Instead of steps 3 to 5: every reportable rule, in catalogue order.
int32_t EvaluateEveryRule(ScanEngine& engine, EvaluationState& state) noexcept {
  engine.everyRuleEvaluated = true;
  int32_t fired = 0;
  ForEachReportableRule(engine.tables->graph, [&](int32_t index) {
    if (EvaluateRule(&state, index) > kTruthThreshold) ++fired;
  });
  return fired;
}

// Clears the marks that list names, or all count of them when it overflowed.
void ClearMarks(uint8_t* marks, size_t count, IndexList& list) noexcept {
  if (list.overflowed) {
    if (count > 0) std::memset(marks, 0, count);
  } else {
    for (uint32_t k = 0; k < list.count; ++k) marks[static_cast<size_t>(list.entries[k])] = 0;
  }
  list.Clear();
}

}  // namespace

void ScanEngineMarkSignature(ScanEngine* engine, int32_t index) noexcept {
  VORBASK_ASSERT(index >= 0 && static_cast<size_t>(index) < engine->library->signatures.size());
  uint8_t& hit = engine->signatureHits[index];
  if (hit != 0) return;
  hit = 1;
  engine->foundSignatures.Push(index);
}

void ScanEngineMarkHit(int32_t /*position*/, int32_t value, void* user) noexcept {
  ScanEngineMarkSignature(static_cast<ScanEngine*>(user), SignatureOfHitValue(value));
}

void ScanEngineBeginPass(ScanEngine* engine) noexcept {
  static_assert(kRuleNotEvaluated == 0, "memo marks are cleared to zero");
  const size_t ruleCount = engine->library->rules.size();
  ClearMarks(engine->signatureHits.get(), engine->library->signatures.size(),
             engine->foundSignatures);
  ClearMarks(engine->ruleEvaluated.get(), ruleCount, engine->log);
  ClearMarks(engine->ruleAffected.get(), ruleCount, engine->affectedRules);
  engine->everyRuleEvaluated = false;
  PatternStreamRestart(&engine->stream);
  engine->streamFailed = false;
}

int32_t ScanEngineFinishPass(ScanEngine* engine) noexcept {
  VORBASK_ASSERT(engine != nullptr && engine->library != nullptr);
  if (engine->streamFailed) return kPassOutOfMemory;
  EvaluationState state = ScanEngineEvaluationState(engine);
  if (engine->foundSignatures.overflowed || !FindAffectedRules(*engine)) {
    return EvaluateEveryRule(*engine, state);
  }
  return EvaluateRules(*engine, state);
}

void ScanEngineEvaluateEveryReportableRule(ScanEngine* engine) noexcept {
  EvaluationState state = ScanEngineEvaluationState(engine);
  ForEachReportableRule(engine->tables->graph, [&](int32_t index) { EvaluateRule(&state, index); });
}

namespace {

// The pass around a search whose hit callback marks the found signatures.
int32_t RunPass(ScanEngine* engine, const uint8_t* data, uint32_t length, HitCallback onHit,
                void* user) noexcept {
  if (engine == nullptr || data == nullptr || length == 0) return kPassBadArgument;
  if (engine->library == nullptr) return kPassNoLibrary;
  ScanEngineBeginPass(engine);
  // A buffer longer than INT32_MAX is refused by the matcher: the rules are
  // still evaluated, with no hits. A search without memory (it comes before
  // any hit) fails the pass.
  const int32_t searchLength = length > INT32_MAX ? -1 : static_cast<int32_t>(length);
  const int32_t searched = PatternMatcherSearch(engine->tables->matcher.get(), data, searchLength,
                                                onHit, user, engine->searchScratch.get());
  if (searched == kMatcherOutOfMemory || searched == kMatcherNotReady) return kPassOutOfMemory;
  return ScanEngineFinishPass(engine);
}

}  // namespace

int32_t ScanEngineRunPass(ScanEngine* engine, const uint8_t* data, uint32_t length) noexcept {
  return RunPass(engine, data, length, ScanEngineMarkHit, engine);
}

int32_t ScanEngineRunPass(ScanEngine* engine, const uint8_t* data, uint32_t length,
                          SignatureHitObserver observe, void* user) noexcept {
  VORBASK_ASSERT(observe != nullptr);
  ObservedPass pass{engine, observe, user};
  return RunPass(engine, data, length, ObservedPass::OnBufferHit, &pass);
}

}  // namespace vorbask
