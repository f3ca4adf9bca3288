#include "platform/thread_text.h"

#if !defined(_WIN32)
#include <locale.h>
#endif

namespace vorbask::platform {

#if defined(_WIN32)

ThreadUtf8TextScope::ThreadUtf8TextScope() = default;
ThreadUtf8TextScope::~ThreadUtf8TextScope() = default;

#else

ThreadUtf8TextScope::ThreadUtf8TextScope() {
  locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  if (utf8 == static_cast<locale_t>(nullptr)) return;
  locale_ = utf8;
  previous_ = uselocale(utf8);
}

ThreadUtf8TextScope::~ThreadUtf8TextScope() {
  if (locale_ == nullptr) return;
  uselocale(static_cast<locale_t>(previous_));
  freelocale(static_cast<locale_t>(locale_));
}

#endif

}  // namespace vorbask::platform
