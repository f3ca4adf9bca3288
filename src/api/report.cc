#include "api/report.h"

#include <new>
#include <string>

#include "api/text.h"
#include "rules/opcodes.h"

namespace vorbask {
namespace {

void DeliverWide(const char* name, int32_t level, const ReportContext& context) noexcept {
  std::u16string wide;
  try {
    wide = AnsiToWide(name);  // a rule without a name yields the empty string
  } catch (const std::bad_alloc&) {
    // The name cannot be converted: the detection stays counted, but there
    // is no name to deliver.
    return;
  }
  context.callbackW(level, reinterpret_cast<const VorbaskWideChar*>(wide.c_str()),
                    context.userValue);
}

}  // namespace

void ReportDetection(const char* name, double value, ReportContext* context) noexcept {
  if (context == nullptr) return;
  const int32_t level = DetectionLevel(value);
  if (level == 0) return;
  ++context->reportCount;
  if (context->callbackA != nullptr) {
    context->callbackA(level, name, context->userValue);
  } else if (context->callbackW != nullptr) {
    DeliverWide(name, level, *context);
  }
}

}  // namespace vorbask
