// How many child processes and worker threads one rule's action has running, bounded so that
// a flood of firings cannot pile them up.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace korvane {

// What a rule allows running at once unless the service's settings say otherwise.
inline constexpr int kDefaultRunLimit = 8;

// The engine's thread takes slots and reads the counts. A slot is released on whichever
// thread sees its child or worker end, possibly after the rule and this object are gone.
class TRunLimit {
 public:
  // Held for as long as one child process or worker thread runs; destroying the last copy
  // frees the slot. Any thread may destroy it.
  class TSlot {
   public:
    ~TSlot() { running_->fetch_sub(1, std::memory_order_release); }
    TSlot(const TSlot&) = delete;
    TSlot& operator=(const TSlot&) = delete;

   private:
    friend class TRunLimit;
    // Takes over one count that the limit already added to `running`.
    explicit TSlot(std::shared_ptr<std::atomic<int>> running) : running_(std::move(running)) {}

    std::shared_ptr<std::atomic<int>> running_;
  };

  TRunLimit() = default;
  TRunLimit(const TRunLimit&) = delete;
  TRunLimit& operator=(const TRunLimit&) = delete;

  // A slot when fewer than `limit` are running; else null, and the refusal is counted.
  std::shared_ptr<TSlot> TryTake(int limit);
  int Running() const { return running_->load(std::memory_order_acquire); }
  // Refusals since the last call.
  uint64_t TakeSkipped();

 private:
  // Shared with the slots, which may outlive this object.
  std::shared_ptr<std::atomic<int>> running_ = std::make_shared<std::atomic<int>>(0);
  uint64_t skipped_ = 0;
};

}  // namespace korvane
