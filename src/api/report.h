// Reporting of detections to the host: the per-call context and the test
// that turns a rule's value into a counted, delivered detection.
#ifndef VORBASK_API_REPORT_H_
#define VORBASK_API_REPORT_H_

#include <cstdint>

#include "vorbask.h"

namespace vorbask {

// The reporting state of one exported scanning call; lives in that call's
// frame. At most one of the callbacks is set.
struct ReportContext {
  VorbaskScanCallbackA callbackA = nullptr;
  VorbaskScanCallbackW callbackW = nullptr;
  uintptr_t userValue = 0;
  int32_t reportCount = 0;  // detections reported in this call
};

// Applies the detection threshold to one rule's value; when it passes, counts
// the detection and hands it to the context's callback with its level. name
// is the rule's stored ANSI name, or null for a rule without one. A null
// context does nothing.
void ReportDetection(const char* name, double value, ReportContext* context) noexcept;

}  // namespace vorbask

#endif  // VORBASK_API_REPORT_H_
