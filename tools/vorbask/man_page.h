// The tool's manual page, in roff with the man(7) macros, rendered from the
// same definitions as --help (command.h): what `vorbask help --man` prints
// and docs/man/vorbask.1 holds.
#ifndef VORBASK_TOOLS_MAN_PAGE_H_
#define VORBASK_TOOLS_MAN_PAGE_H_

#include <string>

namespace vorbask::tool {

std::string ManPage();

}  // namespace vorbask::tool

#endif  // VORBASK_TOOLS_MAN_PAGE_H_
