// Log lines an output writes from its own threads, collected for a test to wait on.
#pragma once

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "eventually.h"

namespace korvane::testing {

class LogLines {
 public:
  // The function to hand to an output as its log.
  auto Sink() {
    return [this](std::string line) {
      std::lock_guard lock(mutex_);
      lines_.push_back(std::move(line));
    };
  }

  std::vector<std::string> All() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }

  size_t Count(const std::string& part) const {
    std::lock_guard lock(mutex_);
    return static_cast<size_t>(std::count_if(lines_.begin(), lines_.end(), [&](const auto& line) {
      return line.find(part) != std::string::npos;
    }));
  }

  bool WaitFor(const std::string& part,
               std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
    return Eventually([&] { return Count(part) > 0; }, limit);
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace korvane::testing
