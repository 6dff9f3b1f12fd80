// The simulator's control socket: a loopback TCP port that takes the same command lines as
// standard input, one reply (ending with an empty line) per command.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <functional>
#include <string>

namespace korvane::sim {

class TControlListener {
 public:
  // `execute` runs a command line and returns the reply; it is called on the io thread.
  using TExecute = std::function<std::string(const std::string& line)>;

  TControlListener(boost::asio::io_context& io, TExecute execute);

  bool Bind(const boost::asio::ip::tcp::endpoint& endpoint, std::string& error);
  int Port() const;

 private:
  void Accept();

  boost::asio::ip::tcp::acceptor acceptor_;
  TExecute execute_;
};

}  // namespace korvane::sim
