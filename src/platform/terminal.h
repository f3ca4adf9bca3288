// What the tool needs to know about the terminal it writes to.
#ifndef VORBASK_PLATFORM_TERMINAL_H_
#define VORBASK_PLATFORM_TERMINAL_H_

namespace vorbask::platform {

enum class StandardStream { kOutput, kError };

// Whether the stream is an interactive terminal (a console on Windows).
bool IsTerminal(StandardStream stream);

// Columns of the terminal behind the stream; 80 when it cannot be told.
int TerminalColumns(StandardStream stream);

// While one of these lives, text written to a Windows console is taken as
// UTF-8 (the console's own code page is put back afterwards). Nothing
// elsewhere, where terminals take UTF-8 as it is.
class Utf8ConsoleScope {
 public:
  Utf8ConsoleScope();
  ~Utf8ConsoleScope();
  Utf8ConsoleScope(const Utf8ConsoleScope&) = delete;
  Utf8ConsoleScope& operator=(const Utf8ConsoleScope&) = delete;

 private:
  [[maybe_unused]] unsigned previousCodePage_ = 0;  // used on Windows only
};

}  // namespace vorbask::platform

#endif  // VORBASK_PLATFORM_TERMINAL_H_
