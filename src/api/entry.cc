// Entry notification: records the module's directory when the module is
// loaded, before any export can run. Windows calls DllMain at process attach;
// elsewhere a load-time constructor does the same.
#include "api/module_directory.h"

#if defined(_WIN32)
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
  if (reason == DLL_PROCESS_ATTACH) vorbask::RecordModuleDirectory(instance, nullptr);
  return TRUE;
}

#else

namespace {

__attribute__((constructor)) void RecordModuleDirectoryAtLoad() {
  // Any address inside this shared object names it to dladdr.
  vorbask::RecordModuleDirectory(nullptr,
                                 reinterpret_cast<const void*>(&RecordModuleDirectoryAtLoad));
}

}  // namespace

#endif
