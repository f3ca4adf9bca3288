// Where the module lives: written once when the module is loaded (process
// attach on Windows, a load-time constructor elsewhere), only read afterwards.
#ifndef VORBASK_API_MODULE_DIRECTORY_H_
#define VORBASK_API_MODULE_DIRECTORY_H_

#include <string>

#include "vorbask.h"

namespace vorbask {

inline constexpr unsigned kModulePathCapacity = 260;  // MAX_PATH
inline constexpr char kDefaultLibraryName[] = VORBASK_DEFAULT_LIBRARY;

// The module's directory without a trailing separator; empty until recorded.
extern char ModuleDirectory[kModulePathCapacity];

// Stores the module's full file name cut at its last path separator (the
// text is left whole when it has none).
void RecordModuleDirectory(void* module, const void* addressInModule) noexcept;

// ModuleDirectory, a separator, then the default library name.
std::string DefaultLibraryPath();

}  // namespace vorbask

#endif  // VORBASK_API_MODULE_DIRECTORY_H_
