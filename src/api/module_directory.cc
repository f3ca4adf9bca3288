#include "api/module_directory.h"

#include <cstring>

#include "platform/platform.h"

namespace vorbask {

char ModuleDirectory[kModulePathCapacity] = {};

void RecordModuleDirectory(void* module, const void* addressInModule) noexcept {
  platform::QueryModuleFileName(module, addressInModule, ModuleDirectory, kModulePathCapacity);
  char* last = std::strrchr(ModuleDirectory, platform::kPathSeparator);
  if (last != nullptr) *last = '\0';
}

std::string DefaultLibraryPath() {
  std::string path = ModuleDirectory;
  path += platform::kPathSeparator;
  path += kDefaultLibraryName;
  return path;
}

}  // namespace vorbask
