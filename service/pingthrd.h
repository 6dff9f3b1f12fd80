// One reference ping on a thread of its own. The thread starts when the object is created,
// pings once and hands the result to `done` on that thread; the object does not free itself.
// Whoever owns it (the engine, from the WM_PING_DONE it posts in `done`) destroys it on its
// own thread; destruction waits for the ping thread to end (at most the name lookup and the
// 1000 ms of the echo), so nothing outlives its owner.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <thread>

namespace korvane {

class TPingThrd {
 public:
  // 1: the host answered; 2: it did not or could not be resolved; 0: no ICMP socket.
  enum TResult : int { prNoSocket = 0, prReachable = 1, prNotReachable = 2 };
  // Called once, on the ping thread; it must not destroy the TPingThrd.
  using TDone = std::function<void(int result, TPingThrd* thread)>;

  TPingThrd(std::string host, TDone done);
  ~TPingThrd();
  TPingThrd(const TPingThrd&) = delete;
  TPingThrd& operator=(const TPingThrd&) = delete;

  const std::string& Host() const { return host_; }

  // The ping itself, on the calling thread.
  static int PingOnce(const std::string& host);

 private:
  const std::string host_;  // a copy of the reference address at creation
  TDone done_;
  std::thread thread_;  // last: starts after the fields it reads
};

}  // namespace korvane
