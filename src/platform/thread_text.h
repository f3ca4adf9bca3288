// The C library's multibyte text conversions (mbstowcs, nl_langinfo and the
// like) follow the process's locale, which a program that never calls
// setlocale leaves at "C": plain ASCII. Libraries that name things through
// those conversions then mangle every other character. This scope makes them
// UTF-8 for the calling thread only, leaving the process and its other
// threads as they were.
#ifndef VORBASK_PLATFORM_THREAD_TEXT_H_
#define VORBASK_PLATFORM_THREAD_TEXT_H_

namespace vorbask::platform {

// While one lives, the calling thread's multibyte text is UTF-8 (POSIX; on
// Windows, where names travel as UTF-16, it does nothing). When the system
// has no UTF-8 locale the thread keeps the process's. The locale is made
// once per process and kept: making one reads the system's locale files.
class ThreadUtf8TextScope {
 public:
  ThreadUtf8TextScope();
  ~ThreadUtf8TextScope();
  ThreadUtf8TextScope(const ThreadUtf8TextScope&) = delete;
  ThreadUtf8TextScope& operator=(const ThreadUtf8TextScope&) = delete;

 private:
  bool active_ = false;
  void* previous_ = nullptr;  // the thread's locale before
};

}  // namespace vorbask::platform

#endif  // VORBASK_PLATFORM_THREAD_TEXT_H_
