/*
 * Builds the outcome a scan pass should have by evaluating every reportable rule in catalogue
 * order against a cleared memo, captures what an engine's last pass gave in the same shape, and
 * compares the two. ReferencePass and EngineOutcome each fill a PassOutcome, and CompareOutcomes
 * reports the first difference as text. The memo check assumes both outcomes come from the same
 * library, with one entry per rule.
 */
#include "rules/reference_pass.h"

#include <cmath>
#include <cstring>

#include "library/format.h"
#include "rules/evaluator.h"
#include "rules/opcodes.h"

namespace vorbask::testing {
namespace {

// Any two NaNs count as equal; other values must match bit for bit, so 0.0 and -0.0 differ.
bool SameValue(double a, double b) {
  return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
}

std::string Describe(int32_t index, double value) {
  return "rule " + std::to_string(index) + " = " + std::to_string(value);
}

}  // namespace

PassOutcome ReferencePass(const SignatureLibrary& library, const std::vector<uint8_t>& hits) {
  PassOutcome outcome;
  // The copy gives the evaluation state a mutable pointer; an empty hit list passes null instead.
  std::vector<uint8_t> hitBytes = hits;
  outcome.evaluated.assign(library.rules.size(), kRuleNotEvaluated);
  outcome.values.assign(library.rules.size(), 0.0);
  EvaluationState state{&library, hitBytes.empty() ? nullptr : hitBytes.data(),
                        outcome.evaluated.data(), outcome.values.data()};
  for (size_t i = 0; i < library.rules.size(); ++i) {
    if ((library.rules[i].flags & RULE_FLAG_REPORTABLE) == 0) continue;
    const double value = EvaluateRule(&state, static_cast<int32_t>(i));
    // The count uses each call's result, while the list below reads the memo once every rule has
    // been evaluated.
    if (value > kTruthThreshold) ++outcome.fired;
  }
  for (size_t i = 0; i < library.rules.size(); ++i) {
    if ((library.rules[i].flags & RULE_FLAG_REPORTABLE) != 0 &&
        outcome.values[i] > kTruthThreshold) {
      outcome.firedRules.push_back({static_cast<int32_t>(i), outcome.values[i]});
    }
  }
  return outcome;
}

PassOutcome EngineOutcome(ScanEngine* engine, int32_t fired, bool everyReportableRule) {
  PassOutcome outcome;
  outcome.fired = fired;
  // The fired rules are taken before the memo is completed, so they reflect the engine's own pass.
  ScanEngineForEachFiredRule(*engine, [&](int32_t index, double value) {
    outcome.firedRules.push_back({index, value});
  });
  if (everyReportableRule) ScanEngineEvaluateEveryReportableRule(engine);
  const size_t rules = engine->library->rules.size();
  // With no rules the engine's memo arrays are null, so they are copied only when rules exist.
  if (rules > 0) {
    outcome.evaluated.assign(engine->ruleEvaluated.get(), engine->ruleEvaluated.get() + rules);
    outcome.values.assign(engine->ruleValues.get(), engine->ruleValues.get() + rules);
  }
  return outcome;
}

std::string CompareOutcomes(const PassOutcome& expected, const PassOutcome& actual,
                            bool compareMemo) {
  if (expected.fired != actual.fired) {
    return "fired " + std::to_string(actual.fired) + ", expected " + std::to_string(expected.fired);
  }
  if (expected.firedRules.size() != actual.firedRules.size()) {
    return std::to_string(actual.firedRules.size()) + " fired rules listed, expected " +
           std::to_string(expected.firedRules.size());
  }
  for (size_t k = 0; k < expected.firedRules.size(); ++k) {
    const FiredRule& e = expected.firedRules[k];
    const FiredRule& a = actual.firedRules[k];
    if (e.index != a.index || !SameValue(e.value, a.value)) {
      return "fired rule " + std::to_string(k) + ": " + Describe(a.index, a.value) + ", expected " +
             Describe(e.index, e.value);
    }
  }
  if (!compareMemo) return {};
  // Indexes actual with expected's size, so actual needs at least as many entries; values are
  // compared only where expected marks the rule evaluated.
  for (size_t i = 0; i < expected.evaluated.size(); ++i) {
    if (expected.evaluated[i] != actual.evaluated[i]) {
      return "rule " + std::to_string(i) + " marked " + std::to_string(actual.evaluated[i]) +
             ", expected " + std::to_string(expected.evaluated[i]);
    }
    if (expected.evaluated[i] == kRuleEvaluated &&
        !SameValue(expected.values[i], actual.values[i])) {
      return "memo: " + Describe(static_cast<int32_t>(i), actual.values[i]) + ", expected " +
             std::to_string(expected.values[i]);
    }
  }
  return {};
}

}  // namespace vorbask::testing
