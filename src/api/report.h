// Reporting of detections to the host: the per-call context, and the
// delivery of one detection (which rules are detections, with which level,
// is decided by rules/detections.h).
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

// Counts one detection of level 1 or 2 and hands it to the context's
// callback, if any. name is the rule's stored ANSI name, or null for a rule
// without one.
void ReportDetection(const char* name, int32_t level, ReportContext* context) noexcept;

}  // namespace vorbask

#endif  // VORBASK_API_REPORT_H_
