// A thread-safe way into the engine's event loop for threads that may outlive the engine
// (device-library notifications, pings, SMS workers): once the engine closes the poster,
// messages are dropped instead of reaching a destroyed engine. Share it by shared_ptr.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>

namespace korvane {

class TMessagePoster {
 public:
  using TPost = std::function<void(uint32_t message, intptr_t wParam, intptr_t lParam)>;

  explicit TMessagePoster(TPost post) : post_(std::move(post)) {}

  // Any thread. False when the poster was closed and the message dropped.
  bool Post(uint32_t message, intptr_t wParam, intptr_t lParam) {
    std::lock_guard lock(mutex_);
    if (!post_) {
      return false;
    }
    post_(message, wParam, lParam);
    return true;
  }

  // After this returns no message reaches the engine.
  void Close() {
    std::lock_guard lock(mutex_);
    post_ = nullptr;
  }

 private:
  std::mutex mutex_;
  TPost post_;
};

}  // namespace korvane
