/*
 * Writes to stdout through stdio and keeps the reason of the first failed write or flush under a
 * mutex, for FinishStandardOutput to report.
 */
#include "tools/vorbask/standard_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "tools/vorbask/command.h"

namespace vorbask::tool {
namespace {

std::mutex failureMutex;
std::string firstFailure;  // the reason of the first failed write

void Remember(int error) {
  const std::lock_guard lock(failureMutex);
  if (firstFailure.empty()) firstFailure = std::strerror(error);
}

}  // namespace

bool WriteStandardOutput(std::string_view text) {
  if (text.empty()) return true;
  // Cleared first because a short fwrite need not set errno; EIO is recorded then.
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size()) return true;
  Remember(errno != 0 ? errno : EIO);
  return false;
}

bool FlushStandardOutput() {
  errno = 0;
  if (std::fflush(stdout) != 0) Remember(errno != 0 ? errno : EIO);
  // ferror stays set after any failed write to stdout, printf's included, so earlier failures
  // count too.
  return !std::ferror(stdout);
}

int FinishStandardOutput(int status) {
  if (FlushStandardOutput()) return status;
  const std::lock_guard lock(failureMutex);
  return Fail("cannot write to standard output: " +
              (firstFailure.empty() ? std::string("a write failed") : firstFailure));
}

}  // namespace vorbask::tool
