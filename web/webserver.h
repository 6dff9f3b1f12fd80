// The transport of the web board: TLS over TCP with Boost.Beast, HTTP/1.1 requests of bounded
// size read within a time limit, answers and live streams written back. It hands each request
// to the board and knows nothing of what the board serves. Board thread only, but for
// construction, Start and destruction, which the board does while its thread is not running.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace boost::asio {
class io_context;
}

namespace korvane {

class TWebBoard;

class TWebServer {
 public:
  // Connections held at once; a further one is closed at once.
  static constexpr size_t kMaxConnections = 128;
  // Bytes of a request's head and body that are read at most.
  static constexpr size_t kMaxHeadBytes = 8 * 1024;
  static constexpr size_t kMaxBodyBytes = 16 * 1024;
  // A live stream whose peer leaves this much unread is closed.
  static constexpr size_t kMaxStreamQueueBytes = 8 * 1024 * 1024;

  // `io` and `board` must outlive the server.
  TWebServer(boost::asio::io_context& io, TWebBoard& board);
  ~TWebServer();  // closes the listener and every connection
  TWebServer(const TWebServer&) = delete;
  TWebServer& operator=(const TWebServer&) = delete;

  // Loads the PEM certificate chain and key and listens on `host`:`port`; false with `error`
  // set when it cannot.
  bool Start(const std::string& host, uint16_t port, const std::string& certFile,
             const std::string& keyFile, std::string& error);
  int LocalPort() const;
  // Closes the listener and every connection.
  void Stop();

 private:
  class TImpl;
  std::unique_ptr<TImpl> impl_;
};

}  // namespace korvane
