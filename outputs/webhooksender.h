// Posts the service's event and alarm documents to one webhook URL, on a worker thread of its
// own: POST of the JSON body, signed when a secret is set (webhooksignature.h), with time-outs
// and retries with back-off. Documents wait in a bounded queue, in order; a receiver that is
// slow or away only fills the queue, and what does not fit is dropped and counted (one log
// line a second). Only http:// and https:// are followed, and no redirect.
//
// Post() may be called from any thread; the log function is called from the worker thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "boundedqueue.h"

namespace korvane {

struct TWebhookOptions {
  std::string Url;
  std::string Secret;  // empty: no signature header
  size_t QueueLimit = 10000;
  std::chrono::milliseconds Timeout{10000};  // the whole request, connect included
  int Attempts = 5;                          // per document, then it is dropped
  std::chrono::milliseconds FirstRetryDelay{1000};
  std::chrono::milliseconds LongestRetryDelay{30000};
};

class TWebhookSender {
 public:
  using TLog = std::function<void(std::string line)>;

  struct TStats {
    uint64_t Delivered = 0;
    uint64_t Failed = 0;   // given up after every attempt, or refused by the receiver
    uint64_t Dropped = 0;  // turned away by the full queue
  };

  TWebhookSender(TWebhookOptions options, TLog log);
  // Stops promptly: a request under way is aborted, queued documents are given up.
  ~TWebhookSender();
  TWebhookSender(const TWebhookSender&) = delete;
  TWebhookSender& operator=(const TWebhookSender&) = delete;

  // False, with `error` set, when the URL is not http:// or https://.
  bool Start(std::string& error);
  void Post(std::string body);
  TStats Stats() const;

  // The URL as logs may show it: without user name and password.
  static std::string Shown(const std::string& url);

 private:
  enum class TOutcome { Delivered, Retry, Refused };

  void Work();
  TOutcome Send(const std::string& body, std::string& failure);
  void ReportDrops();

  TWebhookOptions options_;
  TLog log_;
  std::string shownUrl_;
  TBoundedQueue<std::string> queue_;
  std::atomic<bool> stopping_{false};
  std::atomic<uint64_t> delivered_{0};
  std::atomic<uint64_t> failed_{0};
  std::atomic<uint64_t> dropped_{0};
  std::thread worker_;
};

}  // namespace korvane
