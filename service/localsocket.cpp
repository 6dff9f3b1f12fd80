#include "localsocket.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "paths.h"

namespace korvane {
namespace {

// Whether a process listens on the local socket `path` now.
bool SomeoneListens(const std::string& path) {
  boost::asio::io_context io;
  boost::asio::local::stream_protocol::socket probe(io);
  boost::system::error_code error;
  probe.connect(boost::asio::local::stream_protocol::endpoint(path), error);
  return !error;
}

}  // namespace

bool OpenLocalSocket(boost::asio::local::stream_protocol::acceptor& acceptor,
                     const std::string& path, std::string& why) {
  // The folder is the service's own runtime folder, or the folder of its settings.
  ::mkdir(DirectoryOf(path).c_str(), 0755);
  struct stat existing {};
  if (::lstat(path.c_str(), &existing) == 0) {
    if (!S_ISSOCK(existing.st_mode)) {
      why = "it is not a socket";
      return false;
    }
    if (SomeoneListens(path)) {
      why = "another process listens on it";
      return false;
    }
    ::unlink(path.c_str());  // left by a service that ended without removing it
  }
  boost::system::error_code error;
  const boost::asio::local::stream_protocol::endpoint endpoint(path);
  acceptor.open(endpoint.protocol(), error);
  if (!error) {
    acceptor.bind(endpoint, error);
  }
  if (!error && ::chmod(path.c_str(), 0666) != 0) {
    error.assign(errno, boost::system::system_category());
  }
  if (!error) {
    acceptor.listen(boost::asio::socket_base::max_listen_connections, error);
  }
  if (error) {
    why = error.message();
    if (acceptor.is_open()) {
      boost::system::error_code ignored;
      acceptor.close(ignored);
      ::unlink(path.c_str());
    }
    return false;
  }
  return true;
}

}  // namespace korvane
