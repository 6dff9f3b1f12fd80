// SIGTERM and SIGINT taken on a thread of their own, so that a stop request reaches the
// service at once, however much work waits in its event loop (a signal handled through the
// loop would wait behind every trap queued before it).
#pragma once

#include <atomic>
#include <functional>
#include <thread>

namespace korvane {

class TStopSignals {
 public:
  // Blocks SIGTERM and SIGINT in the calling thread and in every thread it starts later:
  // call it before any other thread is started, so that only the watch receives them.
  static void Block();

  // Calls `onStop` once, on the watch's own thread, when the first of the two arrives.
  explicit TStopSignals(std::function<void(int signal)> onStop);
  // Ends the watch; `onStop` is not called once this returns.
  ~TStopSignals();
  TStopSignals(const TStopSignals&) = delete;
  TStopSignals& operator=(const TStopSignals&) = delete;

 private:
  std::atomic<bool> ending_{false};
  std::thread watch_;
};

}  // namespace korvane
