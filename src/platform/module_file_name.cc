// The module's own full file name. On Windows: GetModuleFileNameA on the
// module instance. Elsewhere: dladdr on an address inside the module, which
// names the shared object (or executable) that holds it.
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace vorbask::platform {

void QueryModuleFileName(void* module, const void* address, char* buffer, uint32_t size) noexcept {
  if (buffer == nullptr || size == 0) return;
#if defined(_WIN32)
  (void)address;
  GetModuleFileNameA(static_cast<HMODULE>(module), buffer, size);
  buffer[size - 1] = '\0';
#else
  (void)module;
  buffer[0] = '\0';
  Dl_info info{};
  if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) return;
  // dli_fname is the name the object was loaded by, which may be relative.
  char* full = realpath(info.dli_fname, nullptr);
  std::strncpy(buffer, full != nullptr ? full : info.dli_fname, size - 1);
  std::free(full);
  buffer[size - 1] = '\0';
#endif
}

}  // namespace vorbask::platform
