/*
 * Returns the program's arguments as UTF-8. On Windows it reparses the UTF-16 command line and
 * converts each argument with PathToUtf8; elsewhere argv is copied unchanged.
 */
#include "platform/command_line.h"

#if defined(_WIN32)
#include <windows.h>
// shellapi.h needs the types of windows.h.
#include <shellapi.h>

#include "platform/files.h"
#endif

namespace vorbask::platform {

#if defined(_WIN32)

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  // If the parse fails or finds a different count than argv, argv is returned as given, after the
  // wide array is freed.
  if (wide == nullptr || count != argc) {
    if (wide != nullptr) LocalFree(wide);
    return std::vector<std::string>(argv, argv + argc);
  }
  std::vector<std::string> arguments;
  arguments.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) arguments.push_back(PathToUtf8(std::filesystem::path(wide[i])));
  LocalFree(wide);
  return arguments;
}

#else

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

#endif

}  // namespace vorbask::platform
