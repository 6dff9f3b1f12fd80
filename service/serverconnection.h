// One accepted control connection, over TCP or the local socket: its socket, who is at the
// other end, its frame, login and login queue state, and a queue of frames being written.
// Lives in a shared_ptr while asynchronous operations are under way. Used on the service
// thread only.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/generic/stream_protocol.hpp>
#include <boost/asio/ip/address.hpp>

#include "conndata.h"
#include "loginwaiter.h"
#include "peercredentials.h"

namespace korvane {

class TServerConnection : public TConnData,
                          public TLoginWaiter,
                          public std::enable_shared_from_this<TServerConnection> {
 public:
  using TSocket = boost::asio::generic::stream_protocol::socket;
  // Bytes arrived; return false to close the connection (framing error).
  using TReadHandler = std::function<bool(TServerConnection&, const uint8_t*, size_t)>;
  // The connection is closed and will not be heard of again.
  using TClosedHandler = std::function<void(TServerConnection&)>;
  // The socket has taken every queued frame.
  using TDrainedHandler = std::function<void(TServerConnection&)>;

  // A peer that does not read its frames is dropped once this much waits to be written.
  static constexpr size_t kMaxQueuedBytes = 8 * 1024 * 1024;

  // A TCP socket or a local (Unix-domain) one, as accepted.
  explicit TServerConnection(TSocket socket);

  // Starts reading; the handlers are called on the service thread until Closed.
  void Start(TReadHandler onRead, TClosedHandler onClosed);
  // Queues a whole frame: its size, or -1 when the connection is closing or overloaded
  // (which closes it).
  int Write(const uint8_t* bytes, size_t length);
  // Called on the service thread each time the queue has emptied.
  void SetDrainedHandler(TDrainedHandler onDrained) { onDrained_ = std::move(onDrained); }
  // Bytes queued that the socket has not taken yet.
  size_t QueuedBytes() const { return queuedBytes_; }
  // Closes the socket; the closed handler follows from the read that ends.
  void Close();
  // Forgets the handlers (their owner is going away) and closes.
  void Detach();

  bool Closing() const override { return closing_; }
  // Came in on the local socket: the kernel told who the peer is.
  bool IsLocal() const override { return credentials_.has_value(); }
  // The local peer's user and groups; nullopt for TCP peers.
  const std::optional<TPeerCredentials>& Credentials() const { return credentials_; }
  // The peer as the log names it: "address:port", or "local NAME (uid N)".
  const std::string& Peer() const { return peer_; }
  // The TCP peer's address (unspecified for a local peer or when it could not be taken).
  const boost::asio::ip::address& Address() const { return address_; }
  // The key that limits count this peer under (PeerKey).
  const std::string& Key() const override { return key_; }
  std::chrono::steady_clock::time_point AcceptedAt() const { return acceptedAt_; }

 private:
  void Read();
  void WriteNext();

  TSocket socket_;
  std::optional<TPeerCredentials> credentials_;
  boost::asio::ip::address address_;
  std::string peer_;
  std::string key_;
  std::chrono::steady_clock::time_point acceptedAt_ = std::chrono::steady_clock::now();
  std::vector<uint8_t> readBuffer_;
  std::deque<std::vector<uint8_t>> writeQueue_;
  size_t queuedBytes_ = 0;
  bool writing_ = false;
  bool closing_ = false;
  TReadHandler onRead_;
  TClosedHandler onClosed_;
  TDrainedHandler onDrained_;
};

}  // namespace korvane
