// One accepted control connection: its socket, its frame and login state, and a queue of
// frames being written. Lives in a shared_ptr while asynchronous operations are under way.
// Used on the service thread only.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/ip/tcp.hpp>

#include "conndata.h"

namespace korvane {

class TServerConnection : public TConnData, public std::enable_shared_from_this<TServerConnection> {
 public:
  // Bytes arrived; return false to close the connection (framing error).
  using TReadHandler = std::function<bool(TServerConnection&, const uint8_t*, size_t)>;
  // The connection is closed and will not be heard of again.
  using TClosedHandler = std::function<void(TServerConnection&)>;
  // The socket has taken every queued frame.
  using TDrainedHandler = std::function<void(TServerConnection&)>;

  // A peer that does not read its frames is dropped once this much waits to be written.
  static constexpr size_t kMaxQueuedBytes = 8 * 1024 * 1024;

  explicit TServerConnection(boost::asio::ip::tcp::socket socket);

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

  bool Closing() const { return closing_; }
  // The peer as "address:port", taken when the connection was accepted.
  const std::string& Peer() const { return peer_; }
  // The peer's address alone (unspecified when it could not be taken).
  const boost::asio::ip::address& Address() const { return address_; }
  std::chrono::steady_clock::time_point AcceptedAt() const { return acceptedAt_; }

  // Whether a text of `bytes` from this peer may be relayed now: texts from a connection
  // that has not logged in are limited in number and bytes per second. Counts drops.
  bool AllowText(size_t bytes, std::chrono::steady_clock::time_point now);
  // Texts dropped since the last report, when a report is due (at most one a second); else 0.
  size_t DroppedTextsToReport(std::chrono::steady_clock::time_point now);

 private:
  void Read();
  void WriteNext();

  // A token bucket: `Tokens` refill at `Rate` per second up to `Burst`.
  struct TBucket {
    double Tokens;
    double Rate;
    double Burst;
    void Refill(double seconds);
  };

  boost::asio::ip::tcp::socket socket_;
  boost::asio::ip::address address_;
  std::string peer_;
  std::chrono::steady_clock::time_point acceptedAt_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point lastText_ = acceptedAt_;
  // Ten texts and 16 KiB a second; a burst of 20 texts or 64 KiB, so any one frame fits.
  TBucket textCount_{20, 10, 20};
  TBucket textBytes_{65536, 16384, 65536};
  size_t droppedTexts_ = 0;
  std::chrono::steady_clock::time_point lastDropReport_{};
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
