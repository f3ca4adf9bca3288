/*
 * Finds the running test executable's folder and loads a module from a path at run time. Loading
 * uses LoadLibraryW, GetProcAddress and FreeLibrary on Windows, and dlopen, dlsym and dlclose
 * elsewhere. A LoadedModule owns its handle and frees it on destruction only when loading
 * succeeded.
 */
#include "support/module_loader.h"

#include "platform/platform.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace vorbask::testing {

std::filesystem::path TestBinaryDirectory() {
  char path[4096];
  platform::QueryModuleFileName(nullptr, reinterpret_cast<const void*>(&TestBinaryDirectory), path,
                                sizeof path);
  return std::filesystem::path(path).parent_path();
}

const char* ModuleFileName() {
#if defined(_WIN32)
  return "vorbask.dll";
#else
  return "libvorbask.so";
#endif
}

#if defined(_WIN32)

LoadedModule::LoadedModule(const std::filesystem::path& path)
    : handle_(reinterpret_cast<void*>(LoadLibraryW(path.wstring().c_str()))) {}

LoadedModule::~LoadedModule() {
  if (handle_ != nullptr) FreeLibrary(static_cast<HMODULE>(handle_));
}

void* LoadedModule::Symbol(const char* name) const {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

#else

LoadedModule::LoadedModule(const std::filesystem::path& path)
    : handle_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {}

LoadedModule::~LoadedModule() {
  if (handle_ != nullptr) dlclose(handle_);
}

void* LoadedModule::Symbol(const char* name) const { return dlsym(handle_, name); }

#endif

}  // namespace vorbask::testing
