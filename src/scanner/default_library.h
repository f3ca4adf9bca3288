// Where the library of a scan is when the user names none: the module's
// default library, VORBASK_DEFAULT_LIBRARY beside the module file.
#ifndef VORBASK_SCANNER_DEFAULT_LIBRARY_H_
#define VORBASK_SCANNER_DEFAULT_LIBRARY_H_

#include <string>

#include "vorbask.h"

namespace vorbask::tool {

// VORBASK_DEFAULT_LIBRARY in the directory of the module file that this
// program has loaded.
std::string DefaultLibraryPath();

// The help of the -l option of the commands that scan.
inline constexpr const char* kLibraryOptionHelp =
    "the signature library file (default: " VORBASK_DEFAULT_LIBRARY " beside the vorbask module)";

}  // namespace vorbask::tool

#endif  // VORBASK_SCANNER_DEFAULT_LIBRARY_H_
