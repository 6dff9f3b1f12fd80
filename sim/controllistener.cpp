/*
 * Serves a line-based command protocol over TCP. Bind opens, binds and listens on an IPv4
 * endpoint, then starts Accept, which re-arms itself after each accept until the acceptor is
 * aborted. Each accepted socket gets a shared TControlConnection that alternates Read and Reply:
 * one line goes to the execute callback, its answer goes back followed by an empty line, and
 * reading resumes unless the answer was "bye". Every pending handler holds shared_from_this, so a
 * connection is destroyed, and its socket closed, once no operation is pending.
 */
#include "controllistener.h"

// Boost 1.74 Asio uses std::exchange without including <utility>.
#include <utility>

#include <boost/asio.hpp>
#include <memory>

namespace korvane::sim {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

// The streambuf's maximum size: a line with no newline within this many bytes makes the read fail,
// which ends the connection.
constexpr size_t kMaxLine = 4096;

// One control connection: reads lines, writes replies, until the peer closes or says quit.
class TControlConnection : public std::enable_shared_from_this<TControlConnection> {
 public:
  TControlConnection(tcp::socket socket, TControlListener::TExecute execute)
      : socket_(std::move(socket)), input_(kMaxLine), execute_(std::move(execute)) {}

  void Read() {
    asio::async_read_until(
        socket_, input_, '\n', [self = shared_from_this()](const error_code& ec, size_t size) {
          if (ec) {
            return;  // closed, or a line longer than kMaxLine
          }
          // size counts up to and including the newline; bytes read past it stay in input_ for the
          // next Read.
          std::string line(asio::buffers_begin(self->input_.data()),
                           asio::buffers_begin(self->input_.data()) + static_cast<long>(size));
          self->input_.consume(size);
          while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
            line.pop_back();
          }
          self->Reply(self->execute_(line));
        });
  }

 private:
  void Reply(const std::string& reply) {
    // Kept in a member so the buffer outlives the async write.
    output_ = reply + "\n\n";
    bool quit = reply == "bye";
    asio::async_write(socket_, asio::buffer(output_),
                      [self = shared_from_this(), quit](const error_code& ec, size_t) {
                        if (!ec && !quit) {
                          self->Read();
                        }
                      });
  }

  tcp::socket socket_;
  asio::streambuf input_;
  std::string output_;
  TControlListener::TExecute execute_;
};

}  // namespace

TControlListener::TControlListener(asio::io_context& io, TExecute execute)
    : acceptor_(io), execute_(std::move(execute)) {}

bool TControlListener::Bind(const tcp::endpoint& endpoint, std::string& error) {
  error_code ec;
  acceptor_.open(tcp::v4(), ec);
  if (!ec)
    acceptor_.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec)
    acceptor_.bind(endpoint, ec);
  if (!ec)
    acceptor_.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    error = "control port " + std::to_string(endpoint.port()) + ": " + ec.message();
    return false;
  }
  Accept();
  return true;
}

int TControlListener::Port() const {
  error_code ec;
  auto endpoint = acceptor_.local_endpoint(ec);
  return ec ? 0 : endpoint.port();
}

void TControlListener::Accept() {
  acceptor_.async_accept([this](const error_code& ec, tcp::socket socket) {
    if (ec == asio::error::operation_aborted) {
      return;
    }
    if (!ec) {
      std::make_shared<TControlConnection>(std::move(socket), execute_)->Read();
    }
    Accept();
  });
}

}  // namespace korvane::sim
