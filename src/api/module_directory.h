// Where the module lives: written once when the module is loaded (process
// attach on Windows, a load-time constructor elsewhere), only read afterwards.
#ifndef VORBASK_API_MODULE_DIRECTORY_H_
#define VORBASK_API_MODULE_DIRECTORY_H_

#include <string>

#include "vorbask.h"

namespace vorbask {

inline constexpr unsigned kModulePathCapacity = 260;  // MAX_PATH
inline constexpr char kDefaultLibraryName[] = VORBASK_DEFAULT_LIBRARY;

// The module's directory without a trailing separator (a root of the POSIX
// kind keeps its one); empty while it is not known: before it is recorded,
// or when the module's full file name could not be found or does not fit in
// kModulePathCapacity characters.
extern char ModuleDirectory[kModulePathCapacity];

// Stores the module's full file name cut at its last path separator (the
// text is left whole when it has none).
void RecordModuleDirectory(void* module, const void* addressInModule) noexcept;

// ModuleDirectory, a separator, then the default library name; empty, which
// names no file, while ModuleDirectory is not known (rather than a library
// in another folder).
std::string DefaultLibraryPath();

}  // namespace vorbask

#endif  // VORBASK_API_MODULE_DIRECTORY_H_
