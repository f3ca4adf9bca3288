// A queue between one producer and several consumers that holds at most a
// fixed number of items, so a producer that runs ahead (a directory walk)
// waits instead of piling up work. Every wait wakes regularly to look at a
// stop condition (Ctrl-C), so no thread waits forever on a scan that stops.
#ifndef VORBASK_TOOLS_BOUNDED_QUEUE_H_
#define VORBASK_TOOLS_BOUNDED_QUEUE_H_

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

namespace vorbask::tool {

template <typename T>
class BoundedQueue {
 public:
  BoundedQueue(size_t capacity, std::function<bool()> stopRequested)
      : capacity_(capacity), stopRequested_(std::move(stopRequested)) {}

  // Waits for room. False when a stop was requested (the item is dropped).
  bool Push(T item) {
    std::unique_lock lock(mutex_);
    while (items_.size() >= capacity_) {
      if (stopRequested_()) return false;
      notFull_.wait_for(lock, kPoll);
    }
    items_.push_back(std::move(item));
    notEmpty_.notify_one();
    return true;
  }

  // No more items will come.
  void Close() {
    const std::lock_guard lock(mutex_);
    closed_ = true;
    notEmpty_.notify_all();
  }

  // The next item; nullopt once the queue is closed and empty, or when a stop
  // was requested.
  std::optional<T> Pop() {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (stopRequested_()) return std::nullopt;
      if (!items_.empty()) break;
      if (closed_) return std::nullopt;
      notEmpty_.wait_for(lock, kPoll);
    }
    T item = std::move(items_.front());
    items_.pop_front();
    notFull_.notify_one();
    return item;
  }

 private:
  static constexpr auto kPoll = std::chrono::milliseconds(100);

  const size_t capacity_;
  const std::function<bool()> stopRequested_;
  std::mutex mutex_;
  std::condition_variable notFull_;
  std::condition_variable notEmpty_;
  std::deque<T> items_;
  bool closed_ = false;
};

}  // namespace vorbask::tool

#endif  // VORBASK_TOOLS_BOUNDED_QUEUE_H_
