// One connection to the SMS gateway stand-in: reads gateway messages until the peer closes.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <boost/asio/ip/tcp.hpp>

#include "gatewaymessage.h"

namespace korvane {

class TSmsGwConnection : public std::enable_shared_from_this<TSmsGwConnection> {
 public:
  using TReceived = std::function<void(const TGatewaySms&)>;

  // `onSms` is called on the io_context's thread for every complete message.
  TSmsGwConnection(boost::asio::ip::tcp::socket socket, TReceived onSms);
  TSmsGwConnection(const TSmsGwConnection&) = delete;
  TSmsGwConnection& operator=(const TSmsGwConnection&) = delete;

  // Starts reading; the connection keeps itself alive until the peer closes or sends a
  // message with an impossible length.
  void Start();

 private:
  void Read();
  // Delivers every complete message in the buffer; false when the buffer holds garbage.
  bool Deliver();

  boost::asio::ip::tcp::socket socket_;
  TReceived onSms_;
  std::string received_;
  char chunk_[4096];
};

}  // namespace korvane
