/*
 * Fills the shared ModuleDirectory buffer from the platform's file-name query and cuts it at the
 * last separator; DefaultLibraryPath then joins that directory to the default library name.
 */
#include "api/module_directory.h"

#include <cstring>

#include "platform/platform.h"

namespace vorbask {

char ModuleDirectory[kModulePathCapacity] = {};

void RecordModuleDirectory(void* module, const void* addressInModule) noexcept {
  if (!platform::QueryModuleFileName(module, addressInModule, ModuleDirectory,
                                     kModulePathCapacity)) {
    return;
  }
  char* last = std::strrchr(ModuleDirectory, platform::kPathSeparator);
  if (last == ModuleDirectory) ++last;  // "/module": the directory is "/"
  // For example, "/opt/v/m.so" becomes "/opt/v"; when there is no separator, strrchr yields null
  // and the name is kept whole.
  if (last != nullptr) *last = '\0';
}

std::string DefaultLibraryPath() {
  if (ModuleDirectory[0] == '\0') return {};
  std::string path = ModuleDirectory;
  path += platform::kPathSeparator;
  path += kDefaultLibraryName;
  return path;
}

}  // namespace vorbask
