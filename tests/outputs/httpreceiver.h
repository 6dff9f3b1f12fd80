// A webhook receiver for tests on a free loopback port: records every request (head and
// body) and answers each with the next status of a script (200 when the script is used up),
// after an optional delay. One connection at a time, as a small web server would.
#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "loopbacksocket.h"

namespace korvane::testing {

struct HttpRequest {
  std::string Head;  // request line and headers
  std::string Body;

  // The value of header `name` (case-insensitive), or "".
  std::string Header(const std::string& name) const;
};

class HttpReceiver {
 public:
  explicit HttpReceiver(std::vector<int> statuses = {},
                        std::chrono::milliseconds delay = std::chrono::milliseconds(0));
  ~HttpReceiver();
  HttpReceiver(const HttpReceiver&) = delete;
  HttpReceiver& operator=(const HttpReceiver&) = delete;

  std::string Url() const { return "http://127.0.0.1:" + std::to_string(socket_.Port()) + "/hook"; }
  std::vector<HttpRequest> Requests() const;

 private:
  void Serve();
  void Answer(int connection);

  LoopbackSocket socket_{SOCK_STREAM};
  std::chrono::milliseconds delay_;
  mutable std::mutex mutex_;
  std::deque<int> statuses_;
  std::vector<HttpRequest> requests_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace korvane::testing
