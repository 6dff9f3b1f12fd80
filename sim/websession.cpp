/*
 * Serves one HTTP exchange per connection for a simulated device. It reads a request under a body
 * limit and a read time-out. Depending on the device's answer mode, it then stays silent, waits,
 * writes deliberately broken bytes, or checks authorization and routes the request to the XML
 * documents. Every async handler captures shared_from_this, so the session lives until its last
 * pending operation. Any reply or raw write ends with the connection closed.
 */
#include "websession.h"

// Boost 1.74 Asio uses std::exchange without including <utility>.
#include <utility>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>

#include "simdevice.h"

namespace korvane::sim {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;

// Limits: a 64 KiB request body, 30 s to receive the request, and 4 MiB for the huge answer.
constexpr size_t kMaxRequestBody = 64 * 1024;
constexpr auto kRequestTimeout = std::chrono::seconds(30);
constexpr size_t kHugeBytes = 4 * 1024 * 1024;

class TWebSession : public std::enable_shared_from_this<TWebSession> {
 public:
  TWebSession(tcp::socket socket, std::shared_ptr<TSimDevice> device, TSimLog log)
      : stream_(std::move(socket)),
        timer_(stream_.get_executor()),
        device_(std::move(device)),
        log_(std::move(log)) {}

  void Start() {
    // The limit must be set before the read starts. A larger body fails the read, and the session
    // then ends without a reply.
    parser_.body_limit(kMaxRequestBody);
    // If the time-out fires, the read handler sees an error and does nothing, so the session is
    // released and its socket closes with it.
    stream_.expires_after(kRequestTimeout);
    http::async_read(stream_, buffer_, parser_,
                     [self = shared_from_this()](const error_code& ec, size_t) {
                       if (!ec) {
                         self->Dispatch();
                       }
                     });
  }

 private:
  std::string Who() const {
    const auto& c = device_->Config();
    error_code ignored;
    // Uses the accepted connection's local port, so the log shows which port the request arrived
    // on.
    auto local = stream_.socket().local_endpoint(ignored);
    return c.Address + ":" + std::to_string(local.port());
  }

  void Dispatch() {
    const auto& request = parser_.get();
    std::string line =
        Who() + " " + std::string(request.method_string()) + " " + std::string(request.target());
    // Mode and delay are read when the request arrives.
    if (device_->Mode == TAnswerMode::Silent) {
      log_(line + " -> no answer (silent)");
      HoldOpen();
      return;
    }
    if (device_->DelayMs > 0) {
      // Answer reads Mode again after the wait, so a mode change made during the delay takes
      // effect.
      timer_.expires_after(std::chrono::milliseconds(device_->DelayMs));
      timer_.async_wait([self = shared_from_this(), line](const error_code& ec) {
        if (!ec) {
          self->Answer(line);
        }
      });
      return;
    }
    Answer(line);
  }

  // A silent device keeps the connection and never answers; the client's time-out ends it.
  void HoldOpen() {
    // Removes the 30 s expiry so the server never ends the connection itself. Incoming bytes are
    // read and discarded until the peer closes or an error occurs.
    stream_.expires_never();
    stream_.async_read_some(asio::buffer(scratch_),
                            [self = shared_from_this()](const error_code& ec, size_t) {
                              if (!ec) {
                                self->HoldOpen();
                              }
                            });
  }

  void Answer(const std::string& line) {
    switch (device_->Mode) {
      case TAnswerMode::Garbage:
        log_(line + " -> garbage");
        WriteRaw("\x01\x02 not an answer \xff\xfe\r\n\r\n");
        return;
      case TAnswerMode::Truncated: {
        log_(line + " -> truncated answer");
        // The header promises 5000 bytes, but at most the first 40 bytes of the document follow
        // before the close.
        std::string body = device_->ValuesDocument().substr(0, 40);
        WriteRaw("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: 5000\r\n\r\n" +
                 body);
        return;
      }
      case TAnswerMode::Huge:
        log_(line + " -> huge answer");
        // "<Root>" is 6 bytes plus kHugeBytes - 6 spaces, so the body is exactly the 4194304 bytes
        // the header declares.
        WriteRaw("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " +
                 std::to_string(kHugeBytes) + "\r\n\r\n<Root>" + std::string(kHugeBytes - 6, ' '));
        return;
      case TAnswerMode::BadXml:
        log_(line + " -> broken document");
        // A well-formed HTTP 200 whose XML is left unclosed.
        Reply(http::status::ok, "<Root><Device><Model>24</Model>", line);
        return;
      default:
        break;
    }
    Route(line);
  }

  void Route(const std::string& line) {
    const auto& request = parser_.get();
    std::string_view auth;
    if (auto it = request.find(http::field::authorization); it != request.end()) {
      auth = std::string_view(it->value().data(), it->value().size());
    }
    // Authorization is checked before routing, so even an unknown path answers 401 without valid
    // credentials.
    if (!device_->Authorized(auth)) {
      Reply(http::status::unauthorized, "<Root><Error>authorization</Error></Root>", line);
      return;
    }
    std::string_view target(request.target().data(), request.target().size());
    bool get = request.method() == http::verb::get;
    bool post = request.method() == http::verb::post;
    if (get && target == "/values.xml") {
      Reply(http::status::ok, device_->ValuesDocument(), line);
    } else if (get && target == "/setup.xml") {
      Reply(http::status::ok, device_->OutputsDocument(), line);
    } else if (post && target == "/setup.xml") {
      // An empty result means the setup was applied, and the reply is the updated outputs
      // document.
      std::string refused = device_->ApplySetup(request.body());
      if (refused.empty()) {
        Reply(http::status::ok, device_->OutputsDocument(), line + " (applied)");
      } else {
        Reply(http::status::bad_request, "<Root><Error>" + refused + "</Error></Root>",
              line + " (" + refused + ")");
      }
    } else if (post && target == "/query.xml") {
      Reply(http::status::ok, device_->ValuesDocument(), line);
    } else {
      Reply(http::status::not_found, "<Root><Error>not found</Error></Root>", line);
    }
  }

  // Each reply is logged with its numeric status and marked Connection: close, matching the Close
  // that follows the write.
  void Reply(http::status status, std::string body, const std::string& line) {
    log_(line + " -> " + std::to_string(static_cast<int>(status)));
    response_.result(status);
    response_.version(11);
    response_.set(http::field::content_type, "text/xml; charset=utf-8");
    response_.set(http::field::connection, "close");
    if (status == http::status::unauthorized) {
      response_.set(http::field::www_authenticate, "Basic realm=\"device\"");
    }
    response_.body() = std::move(body);
    response_.prepare_payload();
    // Write errors are ignored; the connection is closed either way.
    http::async_write(stream_, response_,
                      [self = shared_from_this()](const error_code&, size_t) { self->Close(); });
  }

  void WriteRaw(std::string bytes) {
    // Kept in a member so the buffer outlives the async write.
    raw_ = std::move(bytes);
    asio::async_write(stream_, asio::buffer(raw_),
                      [self = shared_from_this()](const error_code&, size_t) { self->Close(); });
  }

  void Close() {
    error_code ignored;
    // Sends FIN before closing; errors are ignored because the peer may already be gone.
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.socket().close(ignored);
  }

  beast::tcp_stream stream_;
  asio::steady_timer timer_;
  std::shared_ptr<TSimDevice> device_;
  TSimLog log_;
  beast::flat_buffer buffer_;
  http::request_parser<http::string_body> parser_;
  http::response<http::string_body> response_;
  std::string raw_;
  // Discard buffer for a silent session's reads.
  std::array<char, 512> scratch_{};
};

}  // namespace

void StartWebSession(tcp::socket socket, std::shared_ptr<TSimDevice> device, TSimLog log) {
  // No reference is kept here; the pending read's handler holds the session alive.
  std::make_shared<TWebSession>(std::move(socket), std::move(device), std::move(log))->Start();
}

}  // namespace korvane::sim
