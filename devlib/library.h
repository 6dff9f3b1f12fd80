// The library's process-wide state behind the velmarapi operations: settings, the worker
// thread with its io_context, the table of 100 XML threads, the UDP searcher and the trap
// receiver. One instance per process, made on first use.
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "trapreceiver.h"
#include "udpsearcher.h"
#include "velmarapi.h"
#include "xmlsession.h"

namespace velmarapi {

class TLibrary {
 public:
  static TLibrary& Instance();

  TLibrary(const TLibrary&) = delete;
  TLibrary& operator=(const TLibrary&) = delete;

  void SetSettings(const TLibSettings& settings);
  TLibSettings Settings();

  int XmlStartup();
  int XmlShutdown();
  int UdpStartup();
  int UdpShutdown();

  // -1 when the XML side is not started or all 100 ids are taken.
  int OpenSession(intptr_t user);
  std::shared_ptr<TXmlSession> Session(int id);  // null for an id not open
  int CloseSession(int id);

  // Runs `work` with the worker's io_context; -1 when the UDP side is not started.
  template <typename Work>
  int WithUdp(Work work) {
    std::lock_guard lock(mutex_);
    if (udpStarts_ == 0 || !io_) {
      return -1;
    }
    return work(*io_);
  }

  TUdpSearcher& Udp() { return udp_; }
  TTrapReceiver& Traps() { return traps_; }

 private:
  TLibrary() = default;
  ~TLibrary();
  void StartWorker();  // lock held
  void StopWorker();   // lock held
  bool OnWorker() const;

  std::mutex mutex_;  // guards the members below
  TLibSettings settings_;
  int xmlStarts_ = 0;
  int udpStarts_ = 0;
  std::unique_ptr<boost::asio::io_context> io_;
  std::unique_ptr<std::thread> worker_;
  std::atomic<std::thread::id> workerId_;
  std::array<std::shared_ptr<TXmlSession>, kXmlThreadCount> sessions_;
  TUdpSearcher udp_;
  TTrapReceiver traps_;
};

}  // namespace velmarapi
