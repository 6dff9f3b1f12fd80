// The web side of one simulated device: answers one HTTP connection (PROTOCOL.md, section 1)
// and shows the misbehaviour the device is set to. Beast lives only in websession.cpp.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <functional>
#include <memory>
#include <string>

namespace korvane::sim {

class TSimDevice;

using TSimLog = std::function<void(const std::string& line)>;

// Serves `socket` until the exchange is over; the session keeps itself and `device` alive.
// Runs on the socket's io_context, the same thread that changes the device.
void StartWebSession(boost::asio::ip::tcp::socket socket, std::shared_ptr<TSimDevice> device,
                     TSimLog log);

}  // namespace korvane::sim
