/*
 * Sizes a UTF-16 buffer for each handle from its longest reportable rule name, and hands each
 * detection to the callback that the call's context holds, converting the name into that buffer
 * when the callback takes UTF-16.
 */
#include "api/report.h"

#include <algorithm>

#include "api/text.h"
#include "base/allocation.h"
#include "base/assertion.h"

namespace vorbask {

bool WideNameRoomReserve(WideNameRoom* room, const SignatureLibrary& library) noexcept {
  size_t longest = 0;
  for (const RuleRecord& rule : library.rules) {
    if ((rule.flags & RULE_FLAG_REPORTABLE) != 0)
      longest = std::max<size_t>(longest, rule.nameLength);
  }
  // WideCapacity adds spare units, so a library with no reportable names still gets a nonempty
  // buffer, which AnsiToWideInto needs for its terminator.
  const size_t capacity = WideCapacity(longest);
  room->units = TryMakeArray<char16_t>(capacity);
  room->capacity = room->units != nullptr ? capacity : 0;
  return room->units != nullptr;
}

void ReportDetection(const char* name, int32_t level, ReportContext* context) noexcept {
  VORBASK_ASSERT(context != nullptr && (level == 1 || level == 2));
  // Counted before delivery, so a detection counts even when no callback is set.
  ++context->reportCount;
  if (context->callbackA != nullptr) {
    context->callbackA(level, name, context->userValue);
  } else if (context->callbackW != nullptr) {
    const WideNameRoom* const room = context->wideNames;
    VORBASK_ASSERT(room != nullptr && room->units != nullptr);
    // A rule without a name is delivered as the empty string.
    const char16_t* const wide = AnsiToWideInto(name, room->units.get(), room->capacity);
    context->callbackW(level, reinterpret_cast<const VorbaskWideChar*>(wide), context->userValue);
  }
}

}  // namespace vorbask
