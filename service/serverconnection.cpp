#include "serverconnection.h"

#include <algorithm>
#include <utility>

#include <boost/asio/write.hpp>

namespace korvane {
namespace {

std::string PeerText(const boost::asio::ip::tcp::socket& socket) {
  boost::system::error_code error;
  const auto endpoint = socket.remote_endpoint(error);
  if (error) {
    return "?:0";
  }
  return endpoint.address().to_string() + ":" + std::to_string(endpoint.port());
}

boost::asio::ip::address AddressOf(const boost::asio::ip::tcp::socket& socket) {
  boost::system::error_code error;
  const auto endpoint = socket.remote_endpoint(error);
  return error ? boost::asio::ip::address() : endpoint.address();
}

}  // namespace

TServerConnection::TServerConnection(boost::asio::ip::tcp::socket socket)
    : socket_(std::move(socket)),
      address_(AddressOf(socket_)),
      peer_(PeerText(socket_)),
      readBuffer_(16384) {
  // A peer that vanished without a word (power cut, cable) is noticed and closed.
  boost::system::error_code ignored;
  socket_.set_option(boost::asio::socket_base::keep_alive(true), ignored);
}

void TServerConnection::TBucket::Refill(double seconds) {
  Tokens = std::min(Burst, Tokens + seconds * Rate);
}

bool TServerConnection::AllowText(size_t bytes, std::chrono::steady_clock::time_point now) {
  const double seconds = std::chrono::duration<double>(now - lastText_).count();
  lastText_ = now;
  textCount_.Refill(seconds);
  textBytes_.Refill(seconds);
  const auto size = static_cast<double>(bytes);
  if (textCount_.Tokens < 1 || textBytes_.Tokens < size) {
    ++droppedTexts_;
    return false;
  }
  textCount_.Tokens -= 1;
  textBytes_.Tokens -= size;
  return true;
}

size_t TServerConnection::DroppedTextsToReport(std::chrono::steady_clock::time_point now) {
  if (droppedTexts_ == 0 || now - lastDropReport_ < std::chrono::seconds(1)) {
    return 0;
  }
  lastDropReport_ = now;
  return std::exchange(droppedTexts_, 0);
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
  socket_.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
  socket_.close(ignored);
}

void TServerConnection::Detach() {
  onRead_ = nullptr;
  onClosed_ = nullptr;
  onDrained_ = nullptr;
  Close();
}

}  // namespace korvane
