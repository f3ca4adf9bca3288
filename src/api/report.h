// Reporting of detections to the host: the per-call context and the test
// that turns a rule's value into a counted, delivered detection.
#ifndef VORBASK_API_REPORT_H_
#define VORBASK_API_REPORT_H_

#include <cstddef>
#include <cstdint>
#include <memory>

#include "library/signature_library.h"
#include "vorbask.h"

namespace vorbask {

// Room for the UTF-16 form of any rule name that a handle can deliver, made
// when the handle is loaded, so that delivering a detection to a UTF-16
// callback allocates nothing and cannot fail halfway through a scan.
struct WideNameRoom {
  std::unique_ptr<char16_t[]> units;
  size_t capacity = 0;
};

// Makes room for the longest rule name of library; false when memory runs
// out.
bool WideNameRoomReserve(WideNameRoom* room, const SignatureLibrary& library) noexcept;

// The reporting state of one exported scanning call; lives in that call's
// frame. At most one of the callbacks is set.
struct ReportContext {
  VorbaskScanCallbackA callbackA = nullptr;
  VorbaskScanCallbackW callbackW = nullptr;
  uintptr_t userValue = 0;
  int32_t reportCount = 0;  // detections reported in this call
  // The scanning handle's room for UTF-16 names; needed with callbackW.
  const WideNameRoom* wideNames = nullptr;
};

// Applies the detection threshold to one rule's value; when it passes, counts
// the detection and hands it to the context's callback with its level. name
// is the rule's stored ANSI name, or null for a rule without one. A null
// context does nothing.
void ReportDetection(const char* name, double value, ReportContext* context) noexcept;

}  // namespace vorbask

#endif  // VORBASK_API_REPORT_H_
