/*
 * Finds the default signature library: the module file holding VorbaskNewW, then the default name
 * in its directory.
 */
#include "scanner/default_library.h"

#include "platform/files.h"
#include "platform/module_path.h"

namespace vorbask::tool {

std::string DefaultLibraryPath() {
  const std::filesystem::path module =
      platform::ModuleFileOf(reinterpret_cast<const void*>(&VorbaskNewW));
  return platform::PathToUtf8(module.parent_path() / VORBASK_DEFAULT_LIBRARY);
}

}  // namespace vorbask::tool
