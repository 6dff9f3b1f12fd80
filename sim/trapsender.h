// Sends a simulated device's traps (PROTOCOL.md, section 3) from the device's own loopback
// address to the configured receiver.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <chrono>
#include <string>

#include "simdevice.h"

namespace korvane::sim {

class TTrapSender {
 public:
  // No traps are sent while the target port is 0.
  TTrapSender(boost::asio::io_context& io, boost::asio::ip::udp::endpoint target, bool v1);

  void SetTarget(boost::asio::ip::udp::endpoint target, bool v1);
  std::string Describe() const;  // "v2c to 127.0.0.1:1162"
  const boost::asio::ip::udp::endpoint& Target() const { return target_; }
  // Empty on success, else what went wrong.
  std::string Send(const TSimDevice& device, const TTrapEvent& event);

 private:
  boost::asio::io_context& io_;
  boost::asio::ip::udp::endpoint target_;
  bool v1_;
  int32_t requestId_ = 1;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};

}  // namespace korvane::sim
