/*
 * Reads one TCP connection in chunks of up to 4096 bytes, appends them to `received_` and hands
 * each complete gateway message to the callback until the peer closes, a read fails or the data
 * cannot be decoded. Each pending read holds a shared_ptr to the connection, so it stays alive
 * only while a read is outstanding.
 */
#include "smsgwconnection.h"

#include <iostream>

namespace korvane {

TSmsGwConnection::TSmsGwConnection(boost::asio::ip::tcp::socket socket, TReceived onSms)
    : socket_(std::move(socket)), onSms_(std::move(onSms)) {}

void TSmsGwConnection::Start() {
  Read();
}

void TSmsGwConnection::Read() {
  socket_.async_read_some(
      boost::asio::buffer(chunk_),
      [self = shared_from_this()](const boost::system::error_code& error, size_t length) {
        // Bytes are decoded before the error is looked at; whatever stays in the buffer after an
        // error is an unfinished message and is dropped.
        self->received_.append(self->chunk_, length);
        if (!self->Deliver()) {
          std::cerr << "korvane_smsgw: message with an impossible length refused\n";
          return;  // the socket closes with the last reference
        }
        if (error) {
          if (!self->received_.empty()) {
            std::cerr << "korvane_smsgw: connection closed inside a message, "
                      << self->received_.size() << " bytes dropped\n";
          }
          return;
        }
        self->Read();
      });
}

bool TSmsGwConnection::Deliver() {
  for (;;) {
    TGatewaySms sms;
    const int used = DecodeGatewayMessage(received_, sms);
    if (used < 0) {
      return false;
    }
    if (used == 0) {
      return true;
    }
    // The used bytes are removed before the callback, so the next pass decodes the following
    // message from the front of the buffer.
    received_.erase(0, static_cast<size_t>(used));
    onSms_(sms);
  }
}

}  // namespace korvane
