/*
 * Listens on one UDP socket and answers each datagram in turn. A search probe gets one encoded
 * reply for each device the found callback lists. A decodable configuration write goes to the
 * configure callback and, when the MAC is known, gets an answer; anything else is only logged.
 * Bind opens the socket and starts a receive loop that rearms itself after each datagram until its
 * operation is aborted. sender_ and buffer_ are reused by every receive, and Handle finishes with
 * them before the next receive is armed.
 */
#include "searchresponder.h"

// Boost 1.74 Asio uses std::exchange without including <utility>.
#include <utility>

#include <boost/asio.hpp>

#include "searchmessage.h"

namespace korvane::sim {

namespace asio = boost::asio;
using udp = asio::ip::udp;
using boost::system::error_code;

TSearchResponder::TSearchResponder(asio::io_context& io, TFoundList found, TConfigure configure,
                                   TSimLog log)
    : socket_(io),
      found_(std::move(found)),
      configure_(std::move(configure)),
      log_(std::move(log)) {}

bool TSearchResponder::Bind(const udp::endpoint& endpoint, std::string& error) {
  error_code ec;
  socket_.open(udp::v4(), ec);
  if (!ec)
    socket_.bind(endpoint, ec);
  // On an open or bind failure the error text names the port and Receive is not started, so
  // nothing is read.
  if (ec) {
    error = "search port " + std::to_string(endpoint.port()) + ": " + ec.message();
    return false;
  }
  Receive();
  return true;
}

int TSearchResponder::Port() const {
  error_code ec;
  auto endpoint = socket_.local_endpoint(ec);
  // 0 when the socket is not open or not bound.
  return ec ? 0 : endpoint.port();
}

void TSearchResponder::Receive() {
  socket_.async_receive_from(asio::buffer(buffer_), sender_,
                             [this](const error_code& ec, size_t size) {
                               if (ec == asio::error::operation_aborted) {
                                 return;
                               }
                               if (!ec) {
                                 Handle(std::string_view(buffer_.data(), size));
                               }
                               // Other receive errors skip the datagram but still rearm, so one
                               // failed read does not end the loop.
                               Receive();
                             });
}

void TSearchResponder::Handle(std::string_view datagram) {
  error_code ignored;
  std::string from = sender_.address().to_string() + ":" + std::to_string(sender_.port());
  if (velmarapi::IsSearchProbe(datagram)) {
    auto devices = found_();
    log_("search probe from " + from + ": " + std::to_string(devices.size()) + " answers");
    for (const auto& device : devices) {
      socket_.send_to(asio::buffer(velmarapi::EncodeFound(device)), sender_, 0, ignored);
    }
    return;
  }
  velmarapi::TFoundDevice device;
  if (velmarapi::DecodeConfig(datagram, device)) {
    bool known = false;
    std::string refused = configure_(device, known);
    if (!known) {
      return;  // another box's write
    }
    log_("configuration write for " + device.Mac + " from " + from + ": " +
         (refused.empty() ? "applied" : "refused (" + refused + ")"));
    socket_.send_to(
        asio::buffer(velmarapi::EncodeConfigAnswer(device.Mac, refused.empty(), refused)), sender_,
        0, ignored);
    return;
  }
  log_("ignored datagram from " + from);
}

}  // namespace korvane::sim
