/*
 * Serves the board over HTTPS with Boost.Beast: the acceptor, started on the board thread's
 * io_context, hands each accepted socket to a TWebConnection. The connection does the TLS
 * handshake, reads one request, passes it to TWebBoard::Handle, writes the answer, and reads the
 * next request when the client keeps the connection alive. An answer that opens a stream turns the
 * connection into a TWebStream: the head is written, StreamOpened tells the board, and Send queues
 * events that go out one write at a time. Connections keep themselves alive through shared_ptr
 * captures and awaiting_; the server holds only weak pointers, so Stop can close whichever remain.
 */
#include "webserver.h"

#include <chrono>
#include <deque>
#include <optional>
#include <utility>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include "webboard.h"
#include "webhttp.h"

namespace korvane {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// A request must arrive (and the TLS handshake end) within this; a stream's writes too.
constexpr auto kRequestTime = std::chrono::seconds(15);
// A write that stalls longer than this expires with an error, and its handler closes the
// connection.
constexpr auto kWriteTime = std::chrono::seconds(30);

// Headers of every answer: nothing is cached, framed or sniffed, no other site is sent our
// address as a referrer (same-origin: a form of ours still names its origin), and
// the page takes scripts, styles and connections from itself only.
void Harden(http::fields& fields) {
  fields.set(http::field::cache_control, "no-store");
  fields.set("X-Content-Type-Options", "nosniff");
  fields.set("X-Frame-Options", "DENY");
  fields.set("Referrer-Policy", "same-origin");
  fields.set("Content-Security-Policy",
             "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; "
             "img-src 'self'; form-action 'self'; frame-ancestors 'none'; base-uri 'none'");
}

}  // namespace

class TWebConnection : public TWebStream, public std::enable_shared_from_this<TWebConnection> {
 public:
  TWebConnection(tcp::socket socket, asio::ssl::context& tls, TWebBoard& board)
      : stream_(std::move(socket), tls), board_(board) {
    boost::system::error_code error;
    // If the peer is already gone this fails and peer_ stays empty.
    const auto peer = beast::get_lowest_layer(stream_).socket().remote_endpoint(error);
    if (!error) {
      auto address = peer.address();
      // On a dual-stack socket an IPv4 client shows up as ::ffff:a.b.c.d; converting it gives
      // a.b.c.d, so the board sees one form of each IPv4 address.
      if (address.is_v6() && address.to_v6().is_v4_mapped()) {
        address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
      }
      peer_ = address.to_string();
    }
  }

  void Run() {
    // Bounds the handshake; when the timer expires the handshake ends with an error and the
    // connection closes.
    beast::get_lowest_layer(stream_).expires_after(kRequestTime);
    stream_.async_handshake(asio::ssl::stream_base::server,
                            [self = shared_from_this()](const boost::system::error_code& error) {
                              if (error) {
                                return self->Close();
                              }
                              self->Read();
                            });
  }

  // TWebStream
  void Send(std::string text) override {
    // Text sent before the stream's head is under way, or after closing, is dropped.
    if (closed_ || !streaming_) {
      return;
    }
    queuedBytes_ += text.size();
    // queuedBytes_ counts everything queued, including the write in flight. Above the limit the
    // connection closes instead of letting memory grow.
    if (queuedBytes_ > TWebServer::kMaxStreamQueueBytes) {
      return Close();  // the page reconnects and starts from a snapshot
    }
    queue_.push_back(std::move(text));
    if (!writing_) {
      WriteNext();
    }
  }

  void Close() override {
    if (closed_) {
      return;
    }
    closed_ = true;
    // Clearing awaiting_ drops the self-reference; the local copy keeps the object alive until
    // Close returns.
    const auto self = std::exchange(awaiting_, nullptr);
    boost::system::error_code ignored;
    beast::get_lowest_layer(stream_).socket().shutdown(tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(stream_).close();
    // Only connections that became streams are reported, and the closed_ guard above means each is
    // reported once.
    if (streaming_) {
      board_.StreamClosed(*this);
    }
  }

  bool Closed() const override { return closed_; }

 private:
  void Read() {
    // A fresh parser for each request; buffer_ is kept because it may hold bytes already read past
    // the previous message.
    parser_.emplace();
    parser_->header_limit(static_cast<uint32_t>(TWebServer::kMaxHeadBytes));
    parser_->body_limit(TWebServer::kMaxBodyBytes);
    beast::get_lowest_layer(stream_).expires_after(kRequestTime);
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](const boost::system::error_code& error, size_t) {
                       if (error) {
                         return self->Close();
                       }
                       self->Dispatch();
                     });
  }

  void Dispatch() {
    // No timer runs while the board prepares the answer, which may wait on the engine.
    beast::get_lowest_layer(stream_).expires_never();
    const auto& message = parser_->get();
    request_.Method = std::string(message.method_string());
    request_.Target = std::string(message.target());
    request_.Host = std::string(message[http::field::host]);
    request_.Origin = std::string(message[http::field::origin]);
    request_.Cookie = std::string(message[http::field::cookie]);
    request_.ContentType = std::string(message[http::field::content_type]);
    request_.Csrf = std::string(message["X-Korvane-Token"]);
    request_.Body = message.body();
    request_.PeerAddress = peer_;
    keepAlive_ = message.keep_alive();
    // The answer may come later (from the engine): until then the connection keeps itself.
    awaiting_ = shared_from_this();
    std::weak_ptr<TWebConnection> weak = awaiting_;
    // The callback holds only a weak pointer. If the connection closed or went away before the
    // answer came, the answer is dropped.
    board_.Handle(request_, [weak](TWebResponse response) {
      if (auto self = weak.lock(); self && !self->closed_) {
        self->Answer(std::move(response));
      }
    });
  }

  void Answer(TWebResponse response) {
    // Keeps this object alive for the rest of the call once awaiting_ is cleared.
    const auto self = std::exchange(awaiting_, nullptr);
    if (response.OpensStream) {
      return OpenStream(response);
    }
    auto message = std::make_shared<http::response<http::string_body>>(
        static_cast<http::status>(response.Status), 11);
    message->set(http::field::content_type, response.ContentType);
    Harden(*message);
    for (const auto& [name, value] : response.Headers) {
      // insert rather than set, so the board's headers are added alongside the hardening headers
      // and repeated names such as Set-Cookie stay separate.
      message->insert(name, value);
    }
    message->body() = std::move(response.Body);
    // The answer follows the request's keep-alive; prepare_payload sets Content-Length from the
    // body.
    message->keep_alive(keepAlive_);
    message->prepare_payload();
    beast::get_lowest_layer(stream_).expires_after(kWriteTime);
    http::async_write(
        stream_, *message,
        [self = shared_from_this(), message](const boost::system::error_code& error, size_t) {
          if (error || !self->keepAlive_) {
            return self->Close();
          }
          self->Read();
        });
  }

  // The head of a stream of server-sent events; its body lasts as long as the connection.
  void OpenStream(const TWebResponse& response) {
    auto head = std::make_shared<http::response<http::empty_body>>(http::status::ok, 11);
    head->set(http::field::content_type, "text/event-stream; charset=utf-8");
    Harden(*head);
    for (const auto& [name, value] : response.Headers) {
      head->insert(name, value);
    }
    // The event body has no length and ends only when the connection ends, so the head says the
    // connection will close.
    head->keep_alive(false);
    // Between events nothing is under way on the connection: it keeps itself until closed.
    awaiting_ = shared_from_this();
    // The serializer writes the head only; events then go out as raw bytes on stream_, without
    // chunked framing.
    auto serializer = std::make_shared<http::response_serializer<http::empty_body>>(*head);
    streaming_ = true;
    // While the head is being written, Send only queues, because writing_ is set.
    writing_ = true;
    beast::get_lowest_layer(stream_).expires_after(kWriteTime);
    http::async_write_header(stream_, *serializer,
                             [self = shared_from_this(), head, serializer](
                                 const boost::system::error_code& error, size_t) {
                               self->writing_ = false;
                               if (error) {
                                 return self->Close();
                               }
                               self->board_.StreamOpened(self->request_, self);
                               // Starts on text that was queued while the head was written, unless
                               // a Send made during StreamOpened has already started a write.
                               if (!self->queue_.empty() && !self->writing_) {
                                 self->WriteNext();
                               }
                             });
  }

  void WriteNext() {
    if (queue_.empty() || closed_) {
      // With nothing queued no timer runs, so an idle stream is not closed by the write timeout.
      beast::get_lowest_layer(stream_).expires_never();
      return;
    }
    writing_ = true;
    beast::get_lowest_layer(stream_).expires_after(kWriteTime);
    asio::async_write(stream_, asio::buffer(queue_.front()),
                      [self = shared_from_this()](const boost::system::error_code& error, size_t) {
                        self->writing_ = false;
                        if (error) {
                          return self->Close();
                        }
                        // The front entry is popped only after its write completes, because the
                        // write's buffer points into it.
                        self->queuedBytes_ -= self->queue_.front().size();
                        self->queue_.pop_front();
                        self->WriteNext();
                      });
  }

  beast::ssl_stream<beast::tcp_stream> stream_;
  TWebBoard& board_;
  std::string peer_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  TWebRequest request_;
  bool keepAlive_ = false;
  bool closed_ = false;
  bool streaming_ = false;
  bool writing_ = false;
  std::deque<std::string> queue_;
  size_t queuedBytes_ = 0;
  // Set while a request waits for its answer, and while a stream is open.
  std::shared_ptr<TWebConnection> awaiting_;
};

class TWebServer::TImpl {
 public:
  TImpl(asio::io_context& io, TWebBoard& board)
      : board_(board), tls_(asio::ssl::context::tls_server), acceptor_(io) {}

  bool Start(const std::string& host, uint16_t port, const std::string& certFile,
             const std::string& keyFile, std::string& error) {
    boost::system::error_code failure;
    // Only TLS 1.2 and later are accepted.
    tls_.set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                     asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                     asio::ssl::context::no_tlsv1_1 | asio::ssl::context::single_dh_use);
    // The chain file gives the server certificate first, followed by any intermediate
    // certificates.
    tls_.use_certificate_chain_file(certFile, failure);
    if (failure) {
      error = "cannot use the certificate " + certFile + " (" + failure.message() + ")";
      return false;
    }
    tls_.use_private_key_file(keyFile, asio::ssl::context::pem, failure);
    if (failure) {
      error = "cannot use the key " + keyFile + " (" + failure.message() + ")";
      return false;
    }
    // The host must be a literal IP address; a name fails here and is reported as "cannot listen".
    const auto address = asio::ip::make_address(host, failure);
    const tcp::endpoint endpoint(address, port);
    if (!failure) {
      acceptor_.open(endpoint.protocol(), failure);
    }
    if (!failure) {
      // Lets a restarted service bind the port while connections from the previous run are still
      // in TIME_WAIT.
      acceptor_.set_option(asio::socket_base::reuse_address(true), failure);
    }
    if (!failure) {
      acceptor_.bind(endpoint, failure);
    }
    if (!failure) {
      acceptor_.listen(asio::socket_base::max_listen_connections, failure);
    }
    if (failure) {
      boost::system::error_code ignored;
      acceptor_.close(ignored);
      error =
          "cannot listen on " + host + ":" + std::to_string(port) + " (" + failure.message() + ")";
      return false;
    }
    return true;
  }

  // Board thread: accepting starts there.
  void Accept() {
    acceptor_.async_accept([this](const boost::system::error_code& error, tcp::socket socket) {
      // Stop closes the acceptor, which aborts the pending accept; returning without re-arming
      // ends the accept loop.
      if (error == asio::error::operation_aborted || !acceptor_.is_open()) {
        return;
      }
      if (!error) {
        // Connections that have ended are pruned before counting. Above kMaxConnections the socket
        // is not kept, and destroying it at the end of the handler closes it.
        std::erase_if(connections_, [](const auto& weak) { return weak.expired(); });
        if (connections_.size() < kMaxConnections) {
          auto connection = std::make_shared<TWebConnection>(std::move(socket), tls_, board_);
          connections_.push_back(connection);
          connection->Run();
        }
      }
      // The next accept is armed after errors too, so one failed accept does not stop the server.
      Accept();
    });
  }

  int LocalPort() const {
    boost::system::error_code error;
    const auto endpoint = acceptor_.local_endpoint(error);
    // Gives the port actually bound, which is how a Port of 0 in the options becomes known. It
    // returns 0 when the acceptor is not open.
    return error ? 0 : endpoint.port();
  }

  void Stop() {
    boost::system::error_code ignored;
    acceptor_.close(ignored);
    // Closing a stream connection calls StreamClosed on the board, so the board must still be able
    // to take that call here.
    for (const auto& weak : connections_) {
      if (auto connection = weak.lock()) {
        connection->Close();
      }
    }
    connections_.clear();
  }

 private:
  TWebBoard& board_;
  asio::ssl::context tls_;
  tcp::acceptor acceptor_;
  std::vector<std::weak_ptr<TWebConnection>> connections_;
};

TWebServer::TWebServer(asio::io_context& io, TWebBoard& board)
    : impl_(std::make_unique<TImpl>(io, board)) {}

TWebServer::~TWebServer() {
  // Stopping here closes the acceptor and every live connection before the implementation is
  // destroyed.
  impl_->Stop();
}

bool TWebServer::Start(const std::string& host, uint16_t port, const std::string& certFile,
                       const std::string& keyFile, std::string& error) {
  if (!impl_->Start(host, port, certFile, keyFile, error)) {
    return false;
  }
  impl_->Accept();
  return true;
}

int TWebServer::LocalPort() const {
  return impl_->LocalPort();
}

void TWebServer::Stop() {
  impl_->Stop();
}

}  // namespace korvane
