// Ctrl-C as a request to stop rather than a sudden end: the first Ctrl-C
// (SIGINT on POSIX, the console's Ctrl-C or Ctrl-Break on Windows) only sets a
// flag that the program polls, so it can finish what is under way and report
// what it did; a second one ends the process the usual way.
#ifndef VORBASK_PLATFORM_INTERRUPT_H_
#define VORBASK_PLATFORM_INTERRUPT_H_

namespace vorbask::platform {

// Installs the handler. On POSIX a blocking read in the thread that receives
// the signal then returns early (no automatic restart).
void InstallInterruptHandler();

// Whether Ctrl-C was pressed since the handler was installed.
bool InterruptRequested();

// While one of these lives, the calling thread does not receive the
// interrupt signal, and neither do the threads it starts (they inherit the
// signal mask). Start worker threads under one, so that the signal reaches
// the main thread and cuts short its blocking reads. Nothing on Windows,
// where the handler runs on a thread of its own.
class InterruptBlockedScope {
 public:
  InterruptBlockedScope();
  ~InterruptBlockedScope();
  InterruptBlockedScope(const InterruptBlockedScope&) = delete;
  InterruptBlockedScope& operator=(const InterruptBlockedScope&) = delete;

 private:
  bool blocked_ = false;
};

}  // namespace vorbask::platform

#endif  // VORBASK_PLATFORM_INTERRUPT_H_
