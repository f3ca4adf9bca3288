#include "platform/thread_text.h"

#if !defined(_WIN32)
#include <locale.h>
#endif

namespace vorbask::platform {

#if defined(_WIN32)

ThreadUtf8TextScope::ThreadUtf8TextScope() = default;
ThreadUtf8TextScope::~ThreadUtf8TextScope() = default;

#else

namespace {

// Shared by every thread (a locale object may be in use by several at once);
// null when the system has none.
locale_t Utf8Locale() {
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return utf8;
}

}  // namespace

ThreadUtf8TextScope::ThreadUtf8TextScope() {
  const locale_t utf8 = Utf8Locale();
  if (utf8 == static_cast<locale_t>(nullptr)) return;
  previous_ = uselocale(utf8);
  active_ = true;
}

ThreadUtf8TextScope::~ThreadUtf8TextScope() {
  if (active_) uselocale(static_cast<locale_t>(previous_));
}

#endif

}  // namespace vorbask::platform
