/*
 * Drives one control connection's asynchronous I/O. The constructor names and keys the peer from
 * its IP endpoint or, failing that, from the local socket's kernel credentials. Start stores the
 * handlers and begins a read loop that reissues itself while the read handler accepts the bytes.
 * Write queues whole frames that WriteNext sends one at a time, so at most one async_write is in
 * flight. Completion handlers hold a shared_ptr, which keeps the connection alive until they run.
 */
#include "serverconnection.h"

#include <sys/socket.h>

#include <cstring>
#include <utility>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>

#include "peeraddress.h"

namespace korvane {
namespace {

// The remote TCP endpoint of `socket`, when it is one.
std::optional<boost::asio::ip::tcp::endpoint> TcpPeer(const TServerConnection::TSocket& socket) {
  boost::system::error_code error;
  const auto endpoint = socket.remote_endpoint(error);
  if (error) {
    return std::nullopt;
  }
  // The generic endpoint may hold a Unix-domain address; only IPv4 and IPv6 ones are copied into a
  // tcp endpoint.
  const int family = endpoint.data()->sa_family;
  if (family != AF_INET && family != AF_INET6) {
    return std::nullopt;
  }
  boost::asio::ip::tcp::endpoint tcp;
  tcp.resize(endpoint.size());
  std::memcpy(tcp.data(), endpoint.data(), endpoint.size());
  return tcp;
}

}  // namespace

TServerConnection::TServerConnection(TSocket socket)
    : socket_(std::move(socket)), readBuffer_(16384) {
  if (const auto tcp = TcpPeer(socket_)) {
    address_ = tcp->address();
    // An IPv4 peer of a socket open to both families is named as IPv4.
    if (address_.is_v6() && address_.to_v6().is_v4_mapped()) {
      address_ = boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, address_.to_v6());
    }
    peer_ = address_.to_string() + ":" + std::to_string(tcp->port());
    key_ = PeerKey(address_);
    // A peer that vanished without a word (power cut, cable) is noticed and closed.
    boost::system::error_code ignored;
    socket_.set_option(boost::asio::socket_base::keep_alive(true), ignored);
  } else if ((credentials_ = PeerCredentials(socket_.native_handle()))) {
    peer_ = "local " + UserText(credentials_->Uid);
    key_ = PeerKey(credentials_->Uid);
  } else {
    // Neither an IP peer nor credentials: every such connection shares the key "?".
    peer_ = "?:0";
    key_ = "?";
  }
}

void TServerConnection::Start(TReadHandler onRead, TClosedHandler onClosed) {
  onRead_ = std::move(onRead);
  onClosed_ = std::move(onClosed);
  Read();
}

void TServerConnection::Read() {
  socket_.async_read_some(
      boost::asio::buffer(readBuffer_),
      [self = shared_from_this()](const boost::system::error_code& error, size_t length) {
        if (!error && !self->closing_ && self->onRead_ &&
            self->onRead_(*self, self->readBuffer_.data(), length)) {
          self->Read();
          return;
        }
        // onClosed_ is moved out first so it runs at most once, and onRead_ is cleared so nothing
        // more reaches the owner.
        self->Close();
        if (self->onClosed_) {
          auto onClosed = std::move(self->onClosed_);
          self->onRead_ = nullptr;
          onClosed(*self);
        }
      });
}

int TServerConnection::Write(const uint8_t* bytes, size_t length) {
  if (closing_) {
    return -1;
  }
  // E.g. with 8388500 bytes waiting, a 200-byte frame makes 8388700, over the 8388608 cap, and the
  // connection closes instead of queueing it.
  if (queuedBytes_ + length > kMaxQueuedBytes) {
    Close();
    return -1;
  }
  writeQueue_.emplace_back(bytes, bytes + length);
  queuedBytes_ += length;
  if (!writing_) {
    WriteNext();
  }
  return static_cast<int>(length);
}

void TServerConnection::WriteNext() {
  if (writeQueue_.empty() || closing_) {
    writing_ = false;
    return;
  }
  writing_ = true;
  // The buffer points into the front frame; appending at the back of a deque keeps that element in
  // place while the write runs.
  boost::asio::async_write(
      socket_, boost::asio::buffer(writeQueue_.front()),
      [self = shared_from_this()](const boost::system::error_code& error, size_t) {
        if (error) {
          self->Close();  // a write error ends this one connection
          return;
        }
        self->queuedBytes_ -= self->writeQueue_.front().size();
        self->writeQueue_.pop_front();
        self->WriteNext();
        // This runs only once WriteNext has found the queue empty.
        if (!self->writing_ && !self->closing_ && self->onDrained_) {
          self->onDrained_(*self);  // may queue more, which starts writing again
        }
      });
}

void TServerConnection::Close() {
  if (closing_) {
    return;
  }
  closing_ = true;
  boost::system::error_code ignored;
  socket_.shutdown(TSocket::shutdown_both, ignored);
  socket_.close(ignored);
}

void TServerConnection::Detach() {
  // The handlers are cleared before Close so the read that ends calls nothing of the owner's.
  onRead_ = nullptr;
  onClosed_ = nullptr;
  onDrained_ = nullptr;
  Close();
}

}  // namespace korvane
