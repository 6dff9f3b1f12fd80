// A queue between the engine (or any producer) and one output's worker thread. Pushing never
// blocks: when the queue holds its limit, the item is dropped and counted, so a broker or a
// web server that is away costs bounded memory and never slows the engine. Thread-safe.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

namespace korvane {

template <class T>
class TBoundedQueue {
 public:
  explicit TBoundedQueue(size_t limit) : limit_(limit) {}
  TBoundedQueue(const TBoundedQueue&) = delete;
  TBoundedQueue& operator=(const TBoundedQueue&) = delete;

  // False when the item was dropped: the queue is full or closed.
  bool Push(T item) {
    {
      std::lock_guard lock(mutex_);
      if (closed_ || items_.size() >= limit_) {
        ++dropped_;
        return false;
      }
      items_.push_back(std::move(item));
    }
    ready_.notify_one();
    return true;
  }

  // The oldest item, waiting until `deadline` for one; nothing when the time passed or the
  // queue was closed and is empty.
  std::optional<T> PopUntil(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    ready_.wait_until(lock, deadline, [this] { return closed_ || !items_.empty(); });
    if (items_.empty()) {
      return std::nullopt;
    }
    T item = std::move(items_.front());
    items_.pop_front();
    return item;
  }

  // Puts an item that could not be delivered back at the front, so that order is kept. It
  // is not counted against the limit: the worker holds at most one such item.
  void PushFront(T item) {
    std::lock_guard lock(mutex_);
    items_.push_front(std::move(item));
  }

  // Wakes the waiting worker; later pushes are dropped. Items still queued can be popped.
  void Close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    ready_.notify_all();
  }

  bool Closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
  }

  size_t Size() const {
    std::lock_guard lock(mutex_);
    return items_.size();
  }

  // Drops counted since the last call.
  uint64_t TakeDropped() {
    std::lock_guard lock(mutex_);
    return std::exchange(dropped_, 0);
  }

 private:
  const size_t limit_;
  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<T> items_;
  uint64_t dropped_ = 0;
  bool closed_ = false;
};

}  // namespace korvane
