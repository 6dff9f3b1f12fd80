// Accepts connections of SMS senders for the SMS gateway stand-in.
#pragma once

#include <cstdint>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "smsgwconnection.h"

namespace korvane {

class TSmsGwServer {
 public:
  // Listens on `address`:`port` (port 0: any free port); throws boost::system::system_error
  // when it cannot. `io` must outlive the server; everything runs on its thread.
  TSmsGwServer(boost::asio::io_context& io, const std::string& address, uint16_t port,
               TSmsGwConnection::TReceived onSms);
  TSmsGwServer(const TSmsGwServer&) = delete;
  TSmsGwServer& operator=(const TSmsGwServer&) = delete;

  uint16_t Port() const { return acceptor_.local_endpoint().port(); }

 private:
  void Accept();

  boost::asio::ip::tcp::acceptor acceptor_;
  TSmsGwConnection::TReceived onSms_;
};

}  // namespace korvane
