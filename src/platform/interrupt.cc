#include "platform/interrupt.h"

#include <atomic>

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#include <signal.h>
#endif

namespace vorbask::platform {
namespace {

std::atomic<bool> interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

#if defined(_WIN32)

BOOL WINAPI OnConsoleControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  // The second one goes to the default handler, which ends the process.
  return interrupted.exchange(true) ? FALSE : TRUE;
}

#else

void OnInterrupt(int) { interrupted.store(true); }

#endif

}  // namespace

#if defined(_WIN32)

void InstallInterruptHandler() { SetConsoleCtrlHandler(OnConsoleControl, TRUE); }

InterruptBlockedScope::InterruptBlockedScope() {}
InterruptBlockedScope::~InterruptBlockedScope() {}

#else

void InstallInterruptHandler() {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  // SA_RESETHAND: a second SIGINT takes the default action and ends the
  // process. No SA_RESTART: a blocking read returns EINTR.
  action.sa_flags = SA_RESETHAND;
  sigaction(SIGINT, &action, nullptr);
}

InterruptBlockedScope::InterruptBlockedScope() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigset_t previous;
  blocked_ = pthread_sigmask(SIG_BLOCK, &set, &previous) == 0 && !sigismember(&previous, SIGINT);
}

InterruptBlockedScope::~InterruptBlockedScope() {
  if (!blocked_) return;
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

#endif

bool InterruptRequested() { return interrupted.load(); }

}  // namespace vorbask::platform
