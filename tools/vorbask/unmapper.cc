/*
 * Hand queues files and one Run thread closes them in order, under one mutex and a condition
 * variable signalled at every change to waiting_.
 */
#include "tools/vorbask/unmapper.h"

#include <system_error>
#include <utility>

namespace vorbask::tool {

void Unmapper::Hand(std::unique_ptr<platform::MappedFile> file) {
  const uint64_t size = file->bytes().size();
  if (size == 0) return;  // nothing mapped: closing it costs nothing
  std::unique_lock lock(mutex_);
  // An empty queue always admits a file: with a 1 GiB limit, a 2 GiB file enters once waiting_ is
  // 0.
  changed_.wait(lock, [&] { return waiting_ == 0 || waiting_ + size <= mostWaiting_; });
  if (!thread_.joinable()) {
    // Reset, since an earlier Drain left it set.
    draining_ = false;
    try {
      thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
      // Returning drops file, closing it on this thread.
      return;  // no thread to be had: file is closed here as it goes
    }
  }
  waiting_ += size;
  files_.push_back(std::move(file));
  changed_.notify_all();
}

void Unmapper::Drain() {
  {
    const std::lock_guard lock(mutex_);
    if (!thread_.joinable()) return;
    draining_ = true;
    changed_.notify_all();
  }
  thread_.join();
  thread_ = std::thread();
}

uint64_t Unmapper::waiting() const {
  const std::lock_guard lock(mutex_);
  return waiting_;
}

void Unmapper::WaitUntilIdle() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return waiting_ == 0; });
}

void Unmapper::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return !files_.empty() || draining_; });
    // Only an empty queue ends the thread, so files queued before draining are closed first.
    if (files_.empty()) return;
    std::unique_ptr<platform::MappedFile> file = std::move(files_.front());
    files_.pop_front();
    const uint64_t size = file->bytes().size();
    lock.unlock();
    file.reset();  // the unmapping, outside the lock
    lock.lock();
    // Counted down only after the close, so WaitUntilIdle waits for the mappings to be gone.
    waiting_ -= size;
    changed_.notify_all();
  }
}

}  // namespace vorbask::tool
