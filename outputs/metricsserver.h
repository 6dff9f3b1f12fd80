// A small read-only HTTP server for a Prometheus scrape: GET /metrics answers the latest
// text the engine handed over; every other path is 404, every other method 405. It runs its
// own Asio loop on a thread of its own, closes each connection after one answer, reads at most
// a few kilobytes of request in a few seconds, and serves a bounded number of connections at
// once. Update() may be called from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace korvane {

class TMetricsServer {
 public:
  TMetricsServer();
  ~TMetricsServer();  // stops the loop and joins its thread
  TMetricsServer(const TMetricsServer&) = delete;
  TMetricsServer& operator=(const TMetricsServer&) = delete;

  // Listens on `hostPort` ("127.0.0.1:9464", "[::1]:9464"; port 0 picks a free one) and starts
  // the thread. False, with `error` set, when the address is not of that form or cannot be
  // bound.
  bool Start(std::string_view hostPort, std::string& error);
  // The port listened on, or 0.
  int LocalPort() const { return port_; }

  // The text the next scrapes get.
  void Update(std::string text);
  std::shared_ptr<const std::string> Text() const;

  // What a request of `head` (the request line and headers) is answered with, whole.
  static std::string Answer(std::string_view head, const std::string& metrics);

 private:
  void Accept();

  int connections_ = 0;  // loop thread only; outlives the loop's pending handlers
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::shared_ptr<const std::string> text_;
  std::thread thread_;
};

}  // namespace korvane
