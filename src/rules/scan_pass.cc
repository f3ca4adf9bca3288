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
// Nothing is allocated: every list has room for all signatures or rules.
// The shared tables are only read; everything written is the engine's own.
#include <algorithm>
#include <climits>

#include "matcher/assertion.h"
#include "rules/opcodes.h"
#include "rules/scan_engine.h"

namespace vorbask {
namespace {

// Marks the static rules that refer to node (a signature, or a rule after
// the signatures) as affected, and queues them.
void AffectParentsOf(ScanEngine& engine, size_t node) noexcept {
  const RuleGraph& graph = engine.tables->graph;
  for (uint32_t k = graph.parentFirst[node]; k < graph.parentFirst[node + 1]; ++k) {
    const int32_t parent = graph.parentRules[k];
    uint8_t& affected = engine.ruleAffected[static_cast<size_t>(parent)];
    if (affected != 0) continue;
    affected = 1;
    VORBASK_ASSERT(engine.affectedCount < engine.library->rules.size());
    engine.affectedRules[engine.affectedCount++] = parent;
  }
}

// Step 3: the affected static rules; then only the reportable ones stay
// (marked), ascending.
void FindAffectedRules(ScanEngine& engine) noexcept {
  const size_t signatureCount = engine.library->signatures.size();
  for (uint32_t k = 0; k < engine.foundCount; ++k) {
    AffectParentsOf(engine, static_cast<size_t>(engine.foundSignatures[k]));
  }
  for (uint32_t k = 0; k < engine.affectedCount; ++k) {
    AffectParentsOf(engine, signatureCount + static_cast<size_t>(engine.affectedRules[k]));
  }
  const std::vector<uint8_t>& flags = engine.tables->graph.ruleFlags;
  int32_t* const affected = engine.affectedRules.get();
  uint32_t kept = 0;
  for (uint32_t k = 0; k < engine.affectedCount; ++k) {
    const auto rule = static_cast<size_t>(affected[k]);
    if ((flags[rule] & kRuleFlagReportable) != 0) {
      affected[kept++] = affected[k];
    } else {
      engine.ruleAffected[rule] = 0;
    }
  }
  engine.affectedCount = kept;
  std::sort(affected, affected + kept);
}

// Step 4: the affected reportable rules and those evaluated in every pass,
// merged in catalogue order.
int32_t EvaluateRules(ScanEngine& engine, EvaluationState& state) noexcept {
  const int32_t* affected = engine.affectedRules.get();
  const int32_t* const affectedEnd = affected + engine.affectedCount;
  const std::vector<int32_t>& alwaysEvaluated = engine.tables->graph.alwaysEvaluated;
  const int32_t* always = alwaysEvaluated.data();
  const int32_t* const alwaysEnd = always + alwaysEvaluated.size();
  int32_t fired = 0;
  while (affected != affectedEnd || always != alwaysEnd) {
    const bool takeAffected =
        always == alwaysEnd || (affected != affectedEnd && *affected < *always);
    const int32_t index = takeAffected ? *affected++ : *always++;
    // NaN is not above the threshold.
    if (EvaluateRule(&state, index) > kTruthThreshold) ++fired;
  }
  return fired;
}

// Step 5: the baseline rules that no found signature can change fire with
// their stored values (ScanEngineForEachFiredRule gives them).
int32_t CountBaselineRules(const ScanEngine& engine) noexcept {
  int32_t fired = 0;
  for (const BaselineRule& rule : engine.tables->baseline) {
    if (engine.ruleAffected[static_cast<size_t>(rule.index)] == 0) ++fired;
  }
  return fired;
}

}  // namespace

void ScanEngineMarkSignature(ScanEngine* engine, int32_t index) noexcept {
  VORBASK_ASSERT(index >= 0 && static_cast<size_t>(index) < engine->library->signatures.size());
  uint8_t& hit = engine->signatureHits[index];
  if (hit != 0) return;
  hit = 1;
  VORBASK_ASSERT(engine->foundCount < engine->library->signatures.size());
  engine->foundSignatures[engine->foundCount++] = index;
}

void ScanEngineMarkHit(int32_t /*position*/, int32_t value, void* user) noexcept {
  ScanEngineMarkSignature(static_cast<ScanEngine*>(user), SignatureOfHitValue(value));
}

void ScanEngineBeginPass(ScanEngine* engine) noexcept {
  for (uint32_t k = 0; k < engine->foundCount; ++k) {
    engine->signatureHits[engine->foundSignatures[k]] = 0;
  }
  engine->foundCount = 0;
  for (uint32_t k = 0; k < engine->log.count; ++k) {
    engine->ruleEvaluated[engine->log.rules[k]] = kRuleNotEvaluated;
  }
  engine->log.count = 0;
  for (uint32_t k = 0; k < engine->affectedCount; ++k) {
    engine->ruleAffected[static_cast<size_t>(engine->affectedRules[k])] = 0;
  }
  engine->affectedCount = 0;
}

int32_t ScanEngineFinishPass(ScanEngine* engine) noexcept {
  VORBASK_ASSERT(engine != nullptr && engine->library != nullptr);
  FindAffectedRules(*engine);
  EvaluationState state = ScanEngineEvaluationState(engine);
  return EvaluateRules(*engine, state) + CountBaselineRules(*engine);
}

void ScanEngineEvaluateEveryReportableRule(ScanEngine* engine) noexcept {
  EvaluationState state = ScanEngineEvaluationState(engine);
  const std::vector<uint8_t>& flags = engine->tables->graph.ruleFlags;
  for (size_t i = 0; i < flags.size(); ++i) {
    if ((flags[i] & kRuleFlagReportable) != 0) EvaluateRule(&state, static_cast<int32_t>(i));
  }
}

namespace {

// The hit callback of an observed pass: marks, then hands the hit on.
struct ObservedPass {
  ScanEngine* engine;
  SignatureHitObserver observe;
  void* user;

  static void OnHit(int32_t position, int32_t value, void* self) noexcept {
    const auto* const pass = static_cast<const ObservedPass*>(self);
    const int32_t signature = SignatureOfHitValue(value);
    ScanEngineMarkSignature(pass->engine, signature);
    pass->observe({position, signature, FormOfHitValue(value)}, pass->user);
  }
};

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
  return RunPass(engine, data, length, ObservedPass::OnHit, &pass);
}

}  // namespace vorbask
