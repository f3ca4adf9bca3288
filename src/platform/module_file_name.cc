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

bool QueryModuleFileName(void* module, const void* address, char* buffer, uint32_t size) noexcept {
  if (buffer == nullptr || size == 0) return false;
  buffer[0] = '\0';
#if defined(_WIN32)
  (void)address;
  // A name that does not fit comes back cut, with the whole size as its
  // length.
  const DWORD length = GetModuleFileNameA(static_cast<HMODULE>(module), buffer, size);
  if (length == 0 || length >= size) {
    buffer[0] = '\0';
    return false;
  }
  return true;
#else
  (void)module;
  Dl_info info{};
  if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) return false;
  // dli_fname is the name the object was loaded by, which may be relative.
  char* full = realpath(info.dli_fname, nullptr);
  const char* const name = full != nullptr ? full : info.dli_fname;
  const size_t length = std::strlen(name);
  const bool fits = length < size;
  if (fits) std::memcpy(buffer, name, length + 1);
  std::free(full);
  return fits;
#endif
}

}  // namespace vorbask::platform
