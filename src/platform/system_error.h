// The text of the operating system's last error, as one line of UTF-8 for a
// message ("Permission denied", "The system cannot find the file specified").
#ifndef VORBASK_PLATFORM_SYSTEM_ERROR_H_
#define VORBASK_PLATFORM_SYSTEM_ERROR_H_

#include <string>

namespace vorbask::platform {

// The calling thread's last error: errno on POSIX, GetLastError() on Windows.
int LastSystemError();
// The message for an error code of LastSystemError(), without a trailing
// period or line break.
std::string SystemErrorText(int code);

}  // namespace vorbask::platform

#endif  // VORBASK_PLATFORM_SYSTEM_ERROR_H_
