// Sends a simulated device's traps (PROTOCOL.md, section 3) from the device's own loopback
// address to the configured receiver: v1, v2c, or v3 as the device's SNMPv3 user. Used on the
// simulator's io thread only.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <chrono>
#include <map>
#include <string>

#include "simdevice.h"
#include "trapencoder.h"
#include "usmkeys.h"
#include "v3user.h"

namespace korvane::sim {

enum class TTrapVersion { V1, V2c, V3 };

class TTrapSender {
 public:
  // No traps are sent while the target port is 0. `v3User` is the user of devices whose
  // configuration names none.
  TTrapSender(boost::asio::io_context& io, boost::asio::ip::udp::endpoint target,
              TTrapVersion version, TV3User v3User);

  void SetTarget(boost::asio::ip::udp::endpoint target, TTrapVersion version);
  std::string Describe() const;  // "v2c to 127.0.0.1:1162"
  const boost::asio::ip::udp::endpoint& Target() const { return target_; }
  // The v3 user `device` sends as, with its engine ID filled in.
  TV3User V3UserOf(const TSimDevice& device) const;
  // Empty on success, else what went wrong.
  std::string Send(const TSimDevice& device, const TTrapEvent& event);

 private:
  std::vector<uint8_t> EncodeV3(const TSimDevice& device, const TTrapPdu& pdu, std::string& error);

  boost::asio::io_context& io_;
  boost::asio::ip::udp::endpoint target_;
  TTrapVersion version_;
  TV3User v3User_;
  std::map<std::string, TUsmKeys> v3Keys_;  // by device address: a key costs a 1 MiB hash
  int32_t requestId_ = 1;
  uint64_t salt_;  // privacy salt, counted up from a random start for every message
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};

}  // namespace korvane::sim
