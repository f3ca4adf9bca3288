// Where a loaded module (DLL or shared object) lies, for a program that
// links it and wants the files that live beside it.
#ifndef VORBASK_PLATFORM_MODULE_PATH_H_
#define VORBASK_PLATFORM_MODULE_PATH_H_

#include <filesystem>

namespace vorbask::platform {

// The file of the module that holds the function at `function`, an exported
// function of a module that the program links; empty when it cannot be told.
// On Windows the program's reference to a DLL function may be an import stub
// inside the program (jmp through the import table); the stub is followed to
// the function itself.
std::filesystem::path ModuleFileOf(const void* function);

}  // namespace vorbask::platform

#endif  // VORBASK_PLATFORM_MODULE_PATH_H_
