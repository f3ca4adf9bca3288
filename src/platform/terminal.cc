/*
 * Answers what the tool asks about standard output and standard error: on Windows through the
 * console API, on POSIX through isatty and the TIOCGWINSZ ioctl, with 80 columns whenever the
 * width cannot be had. Utf8ConsoleScope switches a Windows console's output code page to UTF-8 for
 * its lifetime and puts the old one back; elsewhere it does nothing.
 */
#include "platform/terminal.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace vorbask::platform {

namespace {
constexpr int kDefaultColumns = 80;
}

#if defined(_WIN32)

namespace {
HANDLE StreamHandle(StandardStream stream) {
  return GetStdHandle(stream == StandardStream::kOutput ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}
}  // namespace

bool IsTerminal(StandardStream stream) {
  DWORD mode = 0;
  // GetConsoleMode succeeds only on a console handle, so output redirected to a file or pipe
  // counts as no terminal.
  return GetConsoleMode(StreamHandle(stream), &mode) != 0;
}

int TerminalColumns(StandardStream stream) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(StreamHandle(stream), &info)) return kDefaultColumns;
  // The visible window's width, not the screen buffer's: Left 0 and Right 119 give 120 columns.
  const int columns = info.srWindow.Right - info.srWindow.Left + 1;
  return columns > 0 ? columns : kDefaultColumns;
}

// GetConsoleOutputCP returns 0 when the process has no console; then nothing is switched and the
// destructor restores nothing.
Utf8ConsoleScope::Utf8ConsoleScope() : previousCodePage_(GetConsoleOutputCP()) {
  if (previousCodePage_ != 0) SetConsoleOutputCP(CP_UTF8);
}

Utf8ConsoleScope::~Utf8ConsoleScope() {
  if (previousCodePage_ != 0) SetConsoleOutputCP(previousCodePage_);
}

#else

namespace {
int StreamDescriptor(StandardStream stream) {
  return stream == StandardStream::kOutput ? STDOUT_FILENO : STDERR_FILENO;
}
}  // namespace

bool IsTerminal(StandardStream stream) { return isatty(StreamDescriptor(stream)) == 1; }

int TerminalColumns(StandardStream stream) {
  struct winsize size {};
  // The ioctl fails when the descriptor is no terminal, and a width of 0 is taken as unknown.
  if (ioctl(StreamDescriptor(stream), TIOCGWINSZ, &size) != 0 || size.ws_col == 0) {
    return kDefaultColumns;
  }
  return size.ws_col;
}

Utf8ConsoleScope::Utf8ConsoleScope() {}
Utf8ConsoleScope::~Utf8ConsoleScope() {}

#endif

}  // namespace vorbask::platform
