/*
 * Reads the thread's last error code (errno, or GetLastError on Windows) and turns a code into one
 * line of text: on Windows through FormatMessageW and a conversion to UTF-8, elsewhere through the
 * generic error category.
 */
#include "platform/system_error.h"

#include <cerrno>
#include <system_error>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace vorbask::platform {

int LastSystemError() {
#if defined(_WIN32)
  return static_cast<int>(GetLastError());
#else
  return errno;
#endif
}

std::string SystemErrorText(int code) {
  std::string text;
#if defined(_WIN32)
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  if (length > 0 && buffer != nullptr) {
    // The first call asks for the UTF-8 size, the second writes; the explicit length keeps a
    // terminating NUL out of text.
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(length), nullptr, 0,
                                          nullptr, nullptr);
    text.resize(static_cast<size_t>(bytes));
    WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(length), text.data(), bytes, nullptr,
                        nullptr);
  }
  // FormatMessageW allocated this buffer itself, so it goes back through LocalFree.
  if (buffer != nullptr) LocalFree(buffer);
  // Used when the system has no message for the code or the conversion gave nothing.
  if (text.empty()) text = "system error " + std::to_string(code);
#else
  // The generic category uses the thread-safe form of strerror.
  text = std::generic_category().message(code);
#endif
  // "The system cannot find the file specified.\r\n" ends as "The system cannot find the file
  // specified".
  while (!text.empty() &&
         (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.')) {
    text.pop_back();
  }
  return text;
}

}  // namespace vorbask::platform
