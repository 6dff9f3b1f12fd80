// One HTTP request to a device and its answer, with the library's time-outs and size limit.
// Runs on the io_context it is started on; `done` is called exactly once there.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "records.h"

namespace boost::asio {
class io_context;
}

namespace velmarapi {

struct TExchangeRequest {
  std::string Host;  // IPv4 text or a host name
  int Port = 80;
  bool Post = false;
  std::string Target;  // "/values.xml"
  std::string Body;
  std::string User;  // no Authorization header when empty
  std::string Password;
  int ConnectTimeoutMs = 3000;
  int ReadTimeoutMs = 5000;
  size_t MaxAnswerBytes = 1024 * 1024;
};

struct TExchangeResult {
  TErrorRecord Error;   // Number 0 on success (status 200)
  std::string Address;  // the IPv4 text the host resolved to ("" when it did not)
  std::string Body;
};

class THttpExchange {
 public:
  using TDone = std::function<void(TExchangeResult result)>;

  virtual ~THttpExchange() = default;

  // Starts the request; the returned handle may be dropped, the exchange keeps itself alive.
  static std::shared_ptr<THttpExchange> Start(boost::asio::io_context& io, TExchangeRequest request,
                                              TDone done);

  // Ends the exchange early with error 90; any thread.
  virtual void Cancel() = 0;
};

}  // namespace velmarapi
