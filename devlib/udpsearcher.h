// The library's UDP search and configuration writes (PROTOCOL.md, section 2): one operation
// at a time, the found list of the last search, the process-wide notification table.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "velmarapi.h"

namespace boost::asio {
class io_context;
}

namespace velmarapi {

class TUdpSearcher {
 public:
  TUdpSearcher();
  ~TUdpSearcher();
  TUdpSearcher(const TUdpSearcher&) = delete;
  TUdpSearcher& operator=(const TUdpSearcher&) = delete;

  // Operations run on `io`, which must outlive them (Drop before destroying it).
  int Search(boost::asio::io_context& io, int mode, intptr_t user, const TLibSettings& settings);
  int WriteConfig(boost::asio::io_context& io, const TFoundDevice& device, int mode, intptr_t user,
                  const TLibSettings& settings);
  int FoundCount();
  int NextFound(TFoundDevice& device);
  int Forget(intptr_t user);
  int LastError(TErrorRecord& error);
  void GetHandlers(TUdpHandlers& handlers);
  void SetHandlers(const TUdpHandlers& handlers);
  // Forgets the running operation without notification (library shut-down).
  void Drop();

 private:
  struct TOperation;
  int Begin(boost::asio::io_context& io, bool search, int mode, intptr_t user,
            const TLibSettings& settings, const std::string& datagram, const std::string& mac);
  void Receive(const std::shared_ptr<TOperation>& operation);
  void Finish(const std::shared_ptr<TOperation>& operation, const TErrorRecord& error);

  // Held while a handler runs, so Forget can wait for it; recursive for Forget from a handler.
  std::recursive_mutex notifyMutex_;
  std::mutex mutex_;  // guards the members below; never held while a handler runs
  TUdpHandlers handlers_;
  std::shared_ptr<TOperation> operation_;
  std::vector<TFoundDevice> found_;
  size_t cursor_ = 0;
  TErrorRecord lastError_;
};

}  // namespace velmarapi
