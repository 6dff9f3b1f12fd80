/*
 * Runs one HTTP/1.1 GET or POST to a device with Boost.Beast and reports a TExchangeResult through
 * a single callback. THttpExchange::Start makes a shared TExchange and posts Begin to the
 * io_context. Begin connects at once to an IPv4 literal, or first resolves the host under a timer.
 * Connect, Send, Receive and ReceiveBody then chain through async handlers, each holding a
 * shared_ptr so the exchange lives until its last handler runs. Every failure and the final answer
 * pass through Finish, which acts only once. Cancel may come from any thread: it sets an atomic
 * flag and posts the teardown onto the io_context.
 */
#include "httpexchange.h"

// Boost 1.74 Asio uses std::exchange without including <utility>.
#include <utility>

#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <limits>

#include "base64.h"
#include "errors.h"

namespace velmarapi {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;

// Cap on the answer's header. It is also added to MaxAnswerBytes to give the read buffer's maximum
// size, so the default 1048576-byte limit gives 1048576 + 16384 = 1064960 bytes.
constexpr size_t kMaxHeaderBytes = 16 * 1024;

// The timeout here comes from the tcp_stream expiry that Connect sets. Any error not listed
// becomes kErrNetwork.
int ConnectErrorNumber(const error_code& ec) {
  if (ec == beast::error::timeout)
    return kErrConnectTimeout;
  if (ec == asio::error::connection_refused)
    return kErrConnectionRefused;
  if (ec == asio::error::operation_aborted)
    return kErrCancelled;
  return kErrNetwork;
}

// Used for both write and read failures. Here a Beast timeout means the device took the connection
// but did not answer within ReadTimeoutMs.
int ReadErrorNumber(const error_code& ec) {
  if (ec == beast::error::timeout)
    return kErrNoAnswer;
  if (ec == asio::error::operation_aborted)
    return kErrCancelled;
  if (ec == http::error::end_of_stream || ec == http::error::partial_message ||
      ec == asio::error::eof) {
    return kErrIncomplete;
  }
  if (ec == http::error::body_limit || ec == http::error::header_limit ||
      ec == http::error::buffer_overflow) {
    return kErrTooLarge;
  }
  if (ec == asio::error::connection_reset || ec == asio::error::broken_pipe) {
    return kErrConnectionReset;
  }
  // Any other error of Beast's HTTP error category means the answer could not be parsed.
  if (ec.category() == http::make_error_code(http::error::bad_version).category()) {
    return kErrMalformed;
  }
  return kErrNetwork;
}

// Only 200 is success. A 401 is split by whether an Authorization header was sent: with
// credentials it is wrong credentials, without them credentials are required. For example, 500
// gives kErrHttpStatus.
int StatusErrorNumber(unsigned status, bool sentCredentials) {
  switch (status) {
    case 200:
      return kErrNone;
    case 400:
      return kErrSetupRefused;
    case 401:
      return sentCredentials ? kErrWrongCredentials : kErrAuthRequired;
    case 403:
      return kErrAccessDenied;
    case 404:
      return kErrNotFound;
    default:
      return kErrHttpStatus;
  }
}

class TExchange : public THttpExchange, public std::enable_shared_from_this<TExchange> {
 public:
  // Nothing starts here, because the handlers need shared_from_this. That works only once Start's
  // shared_ptr owns the object, so the work begins in Begin.
  TExchange(asio::io_context& io, TExchangeRequest request, TDone done)
      : io_(io),
        resolver_(io),
        resolveTimer_(io),
        stream_(io),
        request_(std::move(request)),
        done_(std::move(done)),
        buffer_(request_.MaxAnswerBytes + kMaxHeaderBytes) {}

  void Begin() {
    error_code ec;
    asio::ip::address_v4 address = asio::ip::make_address_v4(request_.Host, ec);
    if (!ec) {
      Connect(tcp::endpoint(address, static_cast<unsigned short>(request_.Port)));
      return;
    }
    // getaddrinfo cannot be interrupted: the timer ends the exchange, a late answer is dropped.
    resolveTimer_.expires_after(std::chrono::milliseconds(request_.ConnectTimeoutMs));
    // The wait ends without error only when resolving took longer than ConnectTimeoutMs. A cancel
    // by the resolve handler or by Cancel gives operation_aborted, which is ignored.
    resolveTimer_.async_wait([self = shared_from_this()](const error_code& timerError) {
      if (!timerError) {
        self->resolver_.cancel();
        self->Finish(MakeError(kErrAddressNotFound));
      }
    });
    resolver_.async_resolve(
        tcp::v4(), request_.Host, std::to_string(request_.Port),
        [self = shared_from_this()](const error_code& rec, tcp::resolver::results_type results) {
          // The timer is stopped first so it cannot end a resolve that answered in time. If the
          // timer already fired, finished_ is set and this late result is dropped.
          self->resolveTimer_.cancel();
          if (self->finished_) {
            return;
          }
          // A Cancel whose flag is already set wins over the resolve's own result.
          if (self->cancelled_ || rec || results.empty()) {
            self->Finish(
                MakeError(self->cancelled_ ? kErrCancelled : kErrAddressNotFound, rec.value()));
            return;
          }
          // Only the first resolved endpoint is tried.
          self->Connect(results.begin()->endpoint());
        });
  }

  // The flag is set at once so handlers already queued see it. The closing is posted so the
  // resolver, the timer and the socket are touched only on the io_context, like every other
  // handler here. If the exchange has already finished, Finish ignores this call.
  void Cancel() override {
    cancelled_ = true;
    asio::post(io_, [self = shared_from_this()] {
      error_code ignored;
      self->resolver_.cancel();
      self->resolveTimer_.cancel();
      self->stream_.socket().close(ignored);
      self->Finish(MakeError(kErrCancelled));
    });
  }

 private:
  void Connect(const tcp::endpoint& endpoint) {
    // Address is recorded before connecting, so it is filled even when the connection then fails.
    result_.Address = endpoint.address().to_string();
    stream_.expires_after(std::chrono::milliseconds(request_.ConnectTimeoutMs));
    stream_.async_connect(endpoint, [self = shared_from_this()](const error_code& ec) {
      if (ec || self->cancelled_) {
        self->Finish(
            MakeError(self->cancelled_ ? kErrCancelled : ConnectErrorNumber(ec), ec.value()));
        return;
      }
      self->Send();
    });
  }

  void Send() {
    message_.method(request_.Post ? http::verb::post : http::verb::get);
    message_.target(request_.Target);
    message_.version(11);
    // The Host header carries the port, e.g. "dev:80". "Connection: close" lets the device end the
    // stream after its answer.
    message_.set(http::field::host, request_.Host + ":" + std::to_string(request_.Port));
    message_.set(http::field::connection, "close");
    if (!request_.User.empty()) {
      // Basic scheme: Base64 of "user:password".
      message_.set(http::field::authorization,
                   "Basic " + Base64Encode(request_.User + ":" + request_.Password));
    }
    if (request_.Post) {
      message_.set(http::field::content_type, "text/xml; charset=utf-8");
      message_.body() = request_.Body;
    }
    // Sets the framing headers (Content-Length) to match the body.
    message_.prepare_payload();
    parser_.body_limit(std::numeric_limits<std::uint64_t>::max());  // checked in Receive
    parser_.header_limit(kMaxHeaderBytes);
    // One expiry covers the write and every read after it. It is not renewed per read, so
    // ReadTimeoutMs bounds the whole answer.
    stream_.expires_after(std::chrono::milliseconds(request_.ReadTimeoutMs));
    http::async_write(stream_, message_, [self = shared_from_this()](const error_code& ec, size_t) {
      if (ec) {
        self->Finish(MakeError(ReadErrorNumber(ec), ec.value()));
        return;
      }
      self->Receive();
    });
  }

  // Beast's body limit is not applied by http::read here, so the header is read first and
  // the body piecewise, each step checked against the limit.
  void Receive() {
    http::async_read_header(stream_, buffer_, parser_,
                            [self = shared_from_this()](const error_code& ec, size_t) {
                              if (self->ReadFailed(ec)) {
                                return;
                              }
                              // A declared length over the limit is refused before any body is
                              // read. For example, Content-Length 2000000 against 1048576 gives
                              // kErrTooLarge. Without a declared length, ReceiveBody checks as the
                              // body arrives.
                              auto length = self->parser_.content_length();
                              if (length && *length > self->request_.MaxAnswerBytes) {
                                self->Finish(MakeError(kErrTooLarge));
                                return;
                              }
                              self->ReceiveBody();
                            });
  }

  void ReceiveBody() {
    // is_done is already true when the header read completed the body, such as an empty body or
    // one that arrived in the same buffer.
    if (parser_.is_done()) {
      Answered();
      return;
    }
    http::async_read_some(stream_, buffer_, parser_,
                          [self = shared_from_this()](const error_code& ec, size_t) {
                            if (self->ReadFailed(ec)) {
                              return;
                            }
                            // Checked after each piece. The body can overshoot the limit by at
                            // most what one read adds before it is refused.
                            if (self->parser_.get().body().size() > self->request_.MaxAnswerBytes) {
                              self->Finish(MakeError(kErrTooLarge));
                              return;
                            }
                            self->ReceiveBody();
                          });
  }

  // Returns true after finishing the exchange on an error. Once Cancel has set its flag, any read
  // error is reported as kErrCancelled.
  bool ReadFailed(const error_code& ec) {
    if (!ec) {
      return false;
    }
    Finish(MakeError(cancelled_ ? kErrCancelled : ReadErrorNumber(ec), ec.value()));
    return true;
  }

  // A failure carries the HTTP status as its code. On success the body is moved into the result.
  void Answered() {
    auto& answer = parser_.get();
    unsigned status = answer.result_int();
    int number = StatusErrorNumber(status, !request_.User.empty());
    if (number != kErrNone) {
      Finish(MakeError(number, static_cast<int>(status)));
      return;
    }
    result_.Body = std::move(answer.body());
    Finish(MakeError(kErrNone, 200));
  }

  // Only the first call acts: finished_ lets the timer, late handlers and Cancel all call this.
  // done_ is moved to a local and cleared before the call, so the exchange keeps neither the
  // callback nor what it captures.
  void Finish(TErrorRecord error) {
    if (finished_) {
      return;
    }
    finished_ = true;
    error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.socket().close(ignored);
    result_.Error = std::move(error);
    if (done_) {
      TDone done = std::move(done_);
      done_ = nullptr;
      done(std::move(result_));
    }
  }

  asio::io_context& io_;
  tcp::resolver resolver_;
  asio::steady_timer resolveTimer_;
  beast::tcp_stream stream_;
  TExchangeRequest request_;
  TDone done_;
  beast::flat_buffer buffer_;
  http::request<http::string_body> message_;
  http::response_parser<http::string_body> parser_;
  TExchangeResult result_;
  // Atomic because Cancel may set it from any thread while handlers read it on the io thread.
  std::atomic<bool> cancelled_{false};
  bool finished_ = false;  // io thread only
};

}  // namespace

std::shared_ptr<THttpExchange> THttpExchange::Start(asio::io_context& io, TExchangeRequest request,
                                                    TDone done) {
  auto exchange = std::make_shared<TExchange>(io, std::move(request), std::move(done));
  // Begin is posted rather than called, so it runs on the io thread and the caller holds the
  // handle for Cancel before any work starts.
  asio::post(io, [exchange] { exchange->Begin(); });
  return exchange;
}

}  // namespace velmarapi
