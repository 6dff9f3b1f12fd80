// Opening the service's local control socket: a socket file that a service which ended
// without removing it left behind is replaced; one that a running process listens on, or a
// path that is not a socket, is left alone. Every local user may connect; the login decides
// what a connection may do.
#pragma once

#include <string>

#include <boost/asio/local/stream_protocol.hpp>

namespace korvane {

// Opens `acceptor` listening at `path` (making the folder when it is missing). False with
// `why` set, and nothing left open or made at `path`, when it cannot.
bool OpenLocalSocket(boost::asio::local::stream_protocol::acceptor& acceptor,
                     const std::string& path, std::string& why);

}  // namespace korvane
