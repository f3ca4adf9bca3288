// The detections of a pass: which rules are reported to the host and with
// which level. This is the one place that decides it; the module's scan
// drivers and the tool's explanations both read it.
//
// A rule is reported when it is reportable, fired in the pass (its value is
// above kTruthThreshold), passes the report loop's threshold and earns a
// level (DetectionLevel: 1 or 2). Detections come in catalogue order, which
// is the order the host receives them in. Only the rules that fired are
// visited (ScanEngineForEachFiredRule), not the whole library.
#ifndef VORBASK_RULES_DETECTIONS_H_
#define VORBASK_RULES_DETECTIONS_H_

#include <cstdint>

#include "rules/opcodes.h"
#include "rules/scan_engine.h"

namespace vorbask {

// Thresholds of reporting.
inline constexpr double kReportLoopThreshold = 0.001;
inline constexpr double kDetectionThreshold = 0.501;
inline constexpr double kLevelOneThreshold = 0.999;

// The level that a reported rule's value earns: 1 (certain) from
// kLevelOneThreshold, 2 (probable) from kDetectionThreshold, and 0 (no
// detection) below it or for a NaN.
inline constexpr int32_t DetectionLevel(double value) {
  if (!(value >= kDetectionThreshold)) return 0;
  return value >= kLevelOneThreshold ? 1 : 2;
}

struct RuleDetection {
  int32_t index;  // the rule's catalogue index
  double value;
  int32_t level;  // 1 (certain) or 2 (probable)
};

// Calls visit(const RuleDetection&) for each detection of the engine's last
// pass, in catalogue order.
template <typename Visit>
void ScanEngineForEachDetection(const ScanEngine& engine, Visit&& visit) {
  ScanEngineForEachFiredRule(engine, [&](int32_t index, double value) {
    // Written so that a NaN fails the test.
    if (!(value > kReportLoopThreshold)) return;
    const int32_t level = DetectionLevel(value);
    if (level != 0) visit(RuleDetection{index, value, level});
  });
}

}  // namespace vorbask

#endif  // VORBASK_RULES_DETECTIONS_H_
