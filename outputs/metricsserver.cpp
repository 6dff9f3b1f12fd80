/*
 * Serves the latest metrics text over HTTP on its own thread. Start binds the listener and runs
 * io_ on thread_. Accept keeps one accept pending and hands each socket to a TMetricsConnection,
 * which reads one request head, answers through Answer and closes. Update swaps in a new immutable
 * text under mutex_, and each connection takes its own shared pointer to the text, so a scrape
 * keeps its text when it is replaced meanwhile.
 */
#include "metricsserver.h"

#include <boost/asio/read_until.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

#include <chrono>
#include <optional>

#include "listenaddress.h"

namespace korvane {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

// The streambuf's size limit: a head that does not end within it fails the read with not_found and
// gets a 431.
constexpr size_t kMaxRequestBytes = 8192;
// A connection still open after this long is closed by its timer.
constexpr auto kRequestTime = std::chrono::seconds(5);
// Sockets accepted beyond this are dropped at once, destroyed when the accept handler returns.
constexpr int kMaxConnections = 16;

// Every answer closes the connection and states the body's length; extraHeader must end in CRLF
// itself.
std::string Response(std::string_view status, std::string_view type, std::string_view body,
                     std::string_view extraHeader = {}) {
  std::string response = "HTTP/1.1 ";
  response.append(status);
  response += "\r\nContent-Type: ";
  response.append(type);
  response += "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
  response.append(extraHeader);
  response += "Connection: close\r\n\r\n";
  response.append(body);
  return response;
}

// One connection: reads the request head, writes the answer, closes. Keeps itself alive
// through the handlers it has pending.
class TMetricsConnection : public std::enable_shared_from_this<TMetricsConnection> {
 public:
  // The constructor and destructor keep the server's counter equal to the number of live
  // connections.
  TMetricsConnection(tcp::socket socket, const TMetricsServer& server, int& connections)
      : socket_(std::move(socket)),
        timer_(socket_.get_executor()),
        buffer_(kMaxRequestBytes),
        server_(server),
        connections_(connections) {
    ++connections_;
  }
  ~TMetricsConnection() { --connections_; }

  void Start() {
    auto self = shared_from_this();
    timer_.expires_after(kRequestTime);
    // When the timer expires it closes the socket, which makes the pending read or write fail and
    // releases the connection.
    timer_.async_wait([self](boost::system::error_code error) {
      if (!error) {
        boost::system::error_code ignored;
        self->socket_.close(ignored);
      }
    });
    asio::async_read_until(
        socket_, buffer_, "\r\n\r\n",
        [self](boost::system::error_code error, size_t length) { self->Respond(error, length); });
  }

 private:
  void Respond(boost::system::error_code error, size_t length) {
    // not_found means the buffer filled before the blank line.
    if (error == asio::error::not_found) {
      answer_ = Response("431 Request Header Fields Too Large", "text/plain", "");
    } else if (error) {
      timer_.cancel();
      return;
    } else {
      // length runs to the end of the delimiter; any bytes after it in buffer_ are ignored.
      const std::string_view head(static_cast<const char*>(buffer_.data().data()), length);
      const auto text = server_.Text();
      // Before the first Update the text is empty, so /metrics answers 200 with an empty body.
      answer_ = TMetricsServer::Answer(head, text ? *text : std::string());
    }
    auto self = shared_from_this();
    // answer_ is a member so the buffer lives until the write ends. The socket is closed whatever
    // the result, and cancelling the timer drops the last reference.
    asio::async_write(socket_, asio::buffer(answer_), [self](boost::system::error_code, size_t) {
      boost::system::error_code ignored;
      self->socket_.shutdown(tcp::socket::shutdown_both, ignored);
      self->socket_.close(ignored);
      self->timer_.cancel();
    });
  }

  tcp::socket socket_;
  asio::steady_timer timer_;
  asio::streambuf buffer_;
  const TMetricsServer& server_;
  int& connections_;
  std::string answer_;
};

}  // namespace

TMetricsServer::TMetricsServer() : acceptor_(io_) {}

// Stopping io_ makes run return on thread_, so the join finishes.
TMetricsServer::~TMetricsServer() {
  io_.stop();
  if (thread_.joinable()) {
    thread_.join();
  }
}

// Parses only the request line. E.g. "GET /metrics?x=1 HTTP/1.1" drops the query and gets 200,
// "POST /metrics HTTP/1.1" gets 405, and another path gets 404 whatever the method. A line without
// two spaces or an HTTP/ version gets 400.
std::string TMetricsServer::Answer(std::string_view head, const std::string& metrics) {
  const std::string_view line = head.substr(0, head.find("\r\n"));
  const size_t firstSpace = line.find(' ');
  const size_t secondSpace =
      firstSpace == std::string_view::npos ? firstSpace : line.find(' ', firstSpace + 1);
  if (secondSpace == std::string_view::npos || !line.substr(secondSpace + 1).starts_with("HTTP/")) {
    return Response("400 Bad Request", "text/plain", "");
  }
  const std::string_view method = line.substr(0, firstSpace);
  std::string_view target = line.substr(firstSpace + 1, secondSpace - firstSpace - 1);
  target = target.substr(0, target.find('?'));
  if (target != "/metrics") {
    return Response("404 Not Found", "text/plain", "");
  }
  if (method == "HEAD") {
    // Builds the GET answer and cuts the body off, so Content-Length still gives the body's size;
    // e.g. for a 120-byte text the header says 120 and no body follows.
    std::string response = Response("200 OK", "text/plain; version=0.0.4; charset=utf-8", metrics);
    response.resize(response.size() - metrics.size());
    return response;
  }
  if (method != "GET") {
    return Response("405 Method Not Allowed", "text/plain", "", "Allow: GET, HEAD\r\n");
  }
  return Response("200 OK", "text/plain; version=0.0.4; charset=utf-8", metrics);
}

// On a bad or non-literal address, or a failed bind, returns false with a message in `error` and
// starts no thread.
bool TMetricsServer::Start(std::string_view hostPort, std::string& error) {
  const std::optional<TListenAddress> listen = TListenAddress::Parse(hostPort, error);
  if (!listen) {
    error = "MetricsAddress: " + error;
    return false;
  }
  boost::system::error_code failure;
  const auto address = asio::ip::make_address(listen->Host, failure);
  if (failure) {
    error = "MetricsAddress '" + std::string(hostPort) + "' does not name an IP address";
    return false;
  }
  const tcp::endpoint endpoint(address, listen->Port);
  acceptor_.open(endpoint.protocol(), failure);
  if (!failure) {
    // Each step runs only if the one before succeeded, so failure holds the first error.
    acceptor_.set_option(asio::socket_base::reuse_address(true), failure);
  }
  if (!failure) {
    acceptor_.bind(endpoint, failure);
  }
  if (!failure) {
    acceptor_.listen(asio::socket_base::max_listen_connections, failure);
  }
  if (failure) {
    error =
        "the metrics endpoint cannot listen on " + std::string(hostPort) + ": " + failure.message();
    return false;
  }
  // Read back from the socket, so port 0 yields the port the system chose.
  port_ = acceptor_.local_endpoint().port();
  Accept();
  // The accept is queued before the thread starts, so run has work and does not return at once.
  thread_ = std::thread([this] { io_.run(); });
  return true;
}

void TMetricsServer::Accept() {
  acceptor_.async_accept([this](boost::system::error_code error, tcp::socket socket) {
    // operation_aborted means the acceptor was closed or cancelled, and the loop stops there.
    // Other errors skip the socket but keep accepting.
    if (error == asio::error::operation_aborted) {
      return;
    }
    if (!error && connections_ < kMaxConnections) {
      std::make_shared<TMetricsConnection>(std::move(socket), *this, connections_)->Start();
    }
    Accept();
  });
}

void TMetricsServer::Update(std::string text) {
  // Allocated before locking, so the lock covers only the pointer swap; the old text is freed when
  // its last reader drops it.
  auto shared = std::make_shared<const std::string>(std::move(text));
  std::lock_guard lock(mutex_);
  text_ = std::move(shared);
}

std::shared_ptr<const std::string> TMetricsServer::Text() const {
  std::lock_guard lock(mutex_);
  return text_;
}

}  // namespace korvane
