// One XML thread of the library: its devices, its notification table, its phases and the
// results of its last requests. Requests run on the library's io_context; the public
// operations may be called from any thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "httpexchange.h"
#include "velmarapi.h"

namespace velmarapi {

class TXmlSession : public std::enable_shared_from_this<TXmlSession> {
 public:
  // `io` must outlive the session's requests; `onWorker` tells whether the caller runs on
  // the io thread (Close then does not wait for a running notification).
  TXmlSession(boost::asio::io_context& io, int id, intptr_t user, std::function<bool()> onWorker);
  TXmlSession(const TXmlSession&) = delete;
  TXmlSession& operator=(const TXmlSession&) = delete;

  int AddDevice(const std::string& host, int port, const TXmlParams& params);
  void GetHandlers(TXmlHandlers& handlers);
  void SetHandlers(const TXmlHandlers& handlers);

  int PhaseDone(int phase);
  int WaitPhase(int phase, int seconds);

  int RequestValues(const TLibSettings& settings);
  int RequestSetup(const TLibSettings& settings);
  int SendSetup(std::string document, const TLibSettings& settings);
  int SendQuery(std::string document, const TLibSettings& settings);

  int DeviceValues(int index, TValues& values, TCounts& counts);
  int Outputs(TOutputs& outputs);
  int DeviceInfo(int index, std::string& host, std::string& address, int& port);
  int LastError(TErrorRecord& error);
  int DeviceError(int index, TErrorRecord& error);
  void ReleaseValues();

  // Cancels every request. After it returns no notification of this session runs (when
  // called from a notification, the current one finishes).
  void Close();

 private:
  enum class TKind { Values, SetupRead, Setup, Query };

  struct TDevice {
    std::string Host;
    std::string Address;
    int Port = 80;
    TXmlParams Params;
    std::optional<TValues> Values;
    TErrorRecord Error;
  };

  int Begin(TKind kind, std::string document, const TLibSettings& settings);
  void StartMore();
  void Launch(size_t index);
  void DeviceDone(uint64_t round, size_t index, TExchangeResult result);
  void SingleDone(uint64_t round, TExchangeResult result);
  void Fail(int number);  // lock held
  void Reach(int phase);  // lock held
  template <typename Call>
  void Notify(Call call);

  boost::asio::io_context& io_;
  const int id_;
  const intptr_t user_;
  const std::function<bool()> onWorker_;

  std::mutex mutex_;  // guards everything below
  std::condition_variable phaseChanged_;
  std::mutex notifyMutex_;  // held while a handler runs, so Close can wait for it
  TXmlHandlers handlers_;
  std::vector<TDevice> devices_;
  unsigned phases_ = 1u << kPhaseOpen;  // bit per phase reached
  bool closed_ = false;
  bool busy_ = false;
  uint64_t round_ = 0;
  TKind kind_ = TKind::Values;
  TLibSettings settings_;
  std::string document_;
  size_t next_ = 0;
  size_t pending_ = 0;
  bool anyValues_ = false;
  std::optional<TOutputs> outputs_;
  TErrorRecord lastError_;
  std::vector<std::shared_ptr<THttpExchange>> running_;
};

}  // namespace velmarapi
