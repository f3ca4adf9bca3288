// The plain pass, as the scan engine evaluated before it learnt to skip
// rules: the whole memo cleared, every reportable rule evaluated in catalogue
// order, every id looked up in the catalogue. The engine's pass must agree
// with it on every library and every set of found signatures.
#ifndef VORBASK_TESTS_RULES_REFERENCE_PASS_H_
#define VORBASK_TESTS_RULES_REFERENCE_PASS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "library/signature_library.h"
#include "rules/scan_engine.h"

namespace vorbask::testing {

struct FiredRule {
  int32_t index;
  double value;
};

struct PassOutcome {
  int32_t fired = 0;
  std::vector<FiredRule> firedRules;  // catalogue order
  // The memo after the pass: one mark and value per rule.
  std::vector<uint8_t> evaluated;
  std::vector<double> values;
};

// The plain pass over library with the signatures at the catalogue indices
// `hits` (one byte per signature) found.
PassOutcome ReferencePass(const SignatureLibrary& library, const std::vector<uint8_t>& hits);

// What the engine's last pass gave; with everyReportableRule, the memo once
// ScanEngineEvaluateEveryReportableRule has completed it.
PassOutcome EngineOutcome(ScanEngine* engine, int32_t fired, bool everyReportableRule);

// Empty when both agree: the count, the fired rules with their values in
// order, and (when compareMemo) every mark and every memoised value.
std::string CompareOutcomes(const PassOutcome& expected, const PassOutcome& actual,
                            bool compareMemo);

}  // namespace vorbask::testing

#endif  // VORBASK_TESTS_RULES_REFERENCE_PASS_H_
