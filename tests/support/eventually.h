// Waiting in tests for something another process does, with a deadline instead of a sleep.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace korvane::testing {

// Checks `condition` every few milliseconds until it holds (true) or `limit` passed (false).
inline bool Eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace korvane::testing
