// Answers the UDP search probe for every simulated device and carries out configuration
// writes (PROTOCOL.md, section 2).
#pragma once

#include <array>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <functional>
#include <string>
#include <vector>

#include "records.h"
#include "websession.h"

namespace korvane::sim {

class TSearchResponder {
 public:
  using TFoundList = std::function<std::vector<velmarapi::TFoundDevice>()>;
  // Applies a write; "" when done, else why it was refused; `known` false for a foreign MAC.
  using TConfigure = std::function<std::string(const velmarapi::TFoundDevice&, bool& known)>;

  TSearchResponder(boost::asio::io_context& io, TFoundList found, TConfigure configure,
                   TSimLog log);

  bool Bind(const boost::asio::ip::udp::endpoint& endpoint, std::string& error);
  int Port() const;

 private:
  void Receive();
  void Handle(std::string_view datagram);

  boost::asio::ip::udp::socket socket_;
  TFoundList found_;
  TConfigure configure_;
  TSimLog log_;
  boost::asio::ip::udp::endpoint sender_;
  std::array<char, 2048> buffer_{};
};

}  // namespace korvane::sim
