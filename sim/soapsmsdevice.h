// The SMS service of a Tessaro device with a GSM modem, as the simulator offers it: SOAP
// tsr:QueueAdd over HTTP on one loopback address and port, answered with a fixed Rslt (0
// unless told otherwise) and a running message ID. Every queued SMS is recorded and reported
// through the log.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "websession.h"

namespace korvane::sim {

struct TQueuedSms {
  int ID = 0;
  std::string Queue;
  std::string Cmd;
  std::string Number;
  std::string Text;
};

// Owns its gSOAP context and serving thread; Start and Stop from one thread, the rest from
// any. `log` is called on the serving thread.
class TSoapSmsDevice {
 public:
  // `rslt`: the result code every queued SMS is answered with.
  explicit TSoapSmsDevice(TSimLog log, int rslt = 0);
  ~TSoapSmsDevice();
  TSoapSmsDevice(const TSoapSmsDevice&) = delete;
  TSoapSmsDevice& operator=(const TSoapSmsDevice&) = delete;

  // Binds `address` (loopback only) and `port` (0 picks one) and starts serving; false and
  // `error` when that fails.
  bool Start(const std::string& address, int port, std::string& error);
  void Stop();
  int Port() const { return port_; }

  std::vector<TQueuedSms> Queued() const;

 private:
  class TService;
  void Serve();
  void Record(TQueuedSms sms);

  TSimLog log_;
  const int rslt_;
  std::unique_ptr<TService> service_;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  int port_ = 0;
  mutable std::mutex mutex_;
  std::vector<TQueuedSms> queued_;
};

}  // namespace korvane::sim
