// The program's arguments as UTF-8, whatever the system's code page.
#ifndef VORBASK_PLATFORM_COMMAND_LINE_H_
#define VORBASK_PLATFORM_COMMAND_LINE_H_

#include <string>
#include <vector>

namespace vorbask::platform {

// argv[0..argc-1] as UTF-8. On Windows the arguments are taken again from
// the UTF-16 command line, since argv holds them in the ANSI code page, which
// may not hold every character of a file name; elsewhere argv is returned as
// it is.
std::vector<std::string> Utf8Arguments(int argc, char** argv);

}  // namespace vorbask::platform

#endif  // VORBASK_PLATFORM_COMMAND_LINE_H_
