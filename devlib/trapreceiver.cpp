#include "trapreceiver.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <cerrno>

// Boost 1.74 Asio uses std::exchange without including <utility>.
#include <utility>

#include <array>
#include <boost/asio.hpp>
#include <chrono>
#include <vector>

#include "trapgate.h"
#include "velmarapi.h"

namespace velmarapi {

namespace asio = boost::asio;
using udp = asio::ip::udp;
using boost::system::error_code;

// The bound socket and its receive loop; lives on the trap thread's io_context.
class TTrapReceiver::TSocket {
 public:
  TSocket(asio::io_context& io, TTrapReceiver& owner) : socket_(io), owner_(owner) {}

  error_code Bind(const udp::endpoint& endpoint, int receiveBufferBytes) {
    error_code ec;
    socket_.open(udp::v4(), ec);
    if (!ec) {
      SetReceiveBuffer(receiveBufferBytes);
      socket_.bind(endpoint, ec);
    }
    return ec;
  }

  // A privileged process may pass the system's limit (SO_RCVBUFFORCE); others get as much
  // of the wish as the limit allows.
  void SetReceiveBuffer(int bytes) {
    if (bytes <= 0 || ::setsockopt(socket_.native_handle(), SOL_SOCKET, SO_RCVBUFFORCE, &bytes,
                                   sizeof bytes) == 0) {
      return;
    }
    ::setsockopt(socket_.native_handle(), SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
  }

  // An answer of the SNMPv3 receiver (a report or an inform's response); a datagram the
  // kernel cannot take now is lost, as the sender's retry expects.
  void SendTo(const uint8_t* data, size_t size, const sockaddr_in& to) {
    ::sendto(socket_.native_handle(), data, size, MSG_DONTWAIT,
             reinterpret_cast<const sockaddr*>(&to), sizeof(to));
  }

  int Port() const {
    error_code ec;
    auto endpoint = socket_.local_endpoint(ec);
    return ec ? 0 : endpoint.port();
  }

  // Waits until datagrams are there, then takes all of them, a batch per system call.
  void Receive() {
    socket_.async_wait(udp::socket::wait_read, [this](const error_code& ec) {
      if (ec == asio::error::operation_aborted) {
        return;
      }
      if (!ec) {
        ReadAll();
      }
      Receive();
    });
  }

 private:
  // Traps of the boxes are a few hundred bytes; a longer datagram is cut (and dropped).
  static constexpr size_t kDatagramBytes = 16384;
  static constexpr size_t kBatch = 32;

  void ReadAll() {
    for (;;) {
      for (size_t i = 0; i < kBatch; ++i) {
        vectors_[i] = {buffers_.data() + i * kDatagramBytes, kDatagramBytes};
        headers_[i] = {};
        headers_[i].msg_hdr.msg_name = &senders_[i];
        headers_[i].msg_hdr.msg_namelen = sizeof(sockaddr_in);
        headers_[i].msg_hdr.msg_iov = &vectors_[i];
        headers_[i].msg_hdr.msg_iovlen = 1;
      }
      const int count =
          ::recvmmsg(socket_.native_handle(), headers_.data(), kBatch, MSG_DONTWAIT, nullptr);
      if (count <= 0) {
        return;  // nothing more now (or an error the next wait reports)
      }
      TTrapHandlers handlers;
      owner_.GetHandlers(handlers);
      size_t kept = 0;
      for (size_t i = 0; i < static_cast<size_t>(count); ++i) {
        const msghdr& header = headers_[i].msg_hdr;
        if ((header.msg_flags & MSG_TRUNC) != 0 || header.msg_namelen < sizeof(sockaddr_in) ||
            senders_[i].sin_family != AF_INET) {
          continue;
        }
        keptIndex_[kept] = i;
        received_[kept++] = {buffers_.data() + i * kDatagramBytes, headers_[i].msg_len,
                             ntohl(senders_[i].sin_addr.s_addr), ntohs(senders_[i].sin_port)};
      }
      // One clock reading for the batch: its datagrams were waiting together.
      if (handlers.Received && kept > 0) {
        handlers.Received(handlers.User, received_.data(), kept, std::chrono::system_clock::now());
      }
      for (size_t k = 0; k < kept; ++k) {
        owner_.Dispatch(handlers, received_[k].Data, received_[k].Size, senders_[keptIndex_[k]]);
      }
      owner_.BatchEnd(handlers);
      if (static_cast<size_t>(count) < kBatch) {
        return;
      }
    }
  }

  udp::socket socket_;
  TTrapReceiver& owner_;
  std::vector<uint8_t> buffers_ = std::vector<uint8_t>(kBatch * kDatagramBytes);
  std::array<iovec, kBatch> vectors_{};
  std::array<mmsghdr, kBatch> headers_{};
  std::array<sockaddr_in, kBatch> senders_{};
  // The batch's whole IPv4 datagrams, and where each lies among the ones read.
  std::array<TTrapDatagram, kBatch> received_{};
  std::array<size_t, kBatch> keptIndex_{};
};

TTrapReceiver::TTrapReceiver() = default;

TTrapReceiver::~TTrapReceiver() {
  Close();
}

int TTrapReceiver::Open(const std::string& address, int port) {
  error_code ec;
  asio::ip::make_address_v4(address, ec);
  if (ec || port < 0 || port > 65535) {
    return -1;
  }
  Close();
  std::lock_guard lock(mutex_);
  address_ = address;
  port_ = port;
  return 0;
}

int TTrapReceiver::Listen() {
  std::lock_guard lock(mutex_);
  if (port_ < 0) {
    return -1;
  }
  if (thread_.joinable()) {
    return 0;
  }
  auto io = std::make_unique<asio::io_context>();
  auto socket = std::make_unique<TSocket>(*io, *this);
  udp::endpoint endpoint(asio::ip::make_address_v4(address_), static_cast<unsigned short>(port_));
  if (const error_code ec = socket->Bind(endpoint, GetSettings().TrapReceiveBufferBytes)) {
    errno = ec.value();  // why, for the caller's message
    return -1;
  }
  localPort_ = socket->Port();
  gate_ = std::make_unique<TTrapGate>(
      [socket = socket.get()](const uint8_t* data, size_t size, const sockaddr_in& to) {
        socket->SendTo(data, size, to);
      });
  gate_->Configure(security_);
  socket->Receive();
  io_ = std::move(io);
  socket_ = std::move(socket);
  thread_ = std::thread([io = io_.get()] { io->run(); });
  return 0;
}

int TTrapReceiver::Close() {
  std::thread thread;
  {
    std::lock_guard lock(mutex_);
    if (!thread_.joinable()) {
      return 0;
    }
    if (thread_.get_id() == std::this_thread::get_id()) {
      return -1;  // a trap handler cannot stop the thread it runs on
    }
    io_->stop();
    thread = std::move(thread_);
  }
  thread.join();
  std::lock_guard lock(mutex_);
  socket_.reset();
  io_.reset();
  gate_.reset();
  localPort_ = 0;
  return 0;
}

int TTrapReceiver::Reset() {
  if (Close() != 0) {
    return -1;
  }
  std::lock_guard lock(mutex_);
  handlers_ = TTrapHandlers();
  address_.clear();
  port_ = -1;
  return 0;
}

int TTrapReceiver::LocalPort() {
  std::lock_guard lock(mutex_);
  return localPort_;
}

void TTrapReceiver::GetHandlers(TTrapHandlers& handlers) {
  std::lock_guard lock(mutex_);
  handlers = handlers_;
}

void TTrapReceiver::SetHandlers(const TTrapHandlers& handlers) {
  std::lock_guard lock(mutex_);
  handlers_ = handlers;
}

int TTrapReceiver::SetSecurity(const TTrapSecurity& security) {
  if (!TUsmReceiver::Valid(security)) {
    return -1;
  }
  std::lock_guard lock(mutex_);
  security_ = security;
  return 0;
}

void TTrapReceiver::SetMibFolder(const std::string& path) {
  std::lock_guard lock(mutex_);
  mibFolder_ = path;
}

std::string TTrapReceiver::MibFolder() {
  std::lock_guard lock(mutex_);
  return mibFolder_;
}

void TTrapReceiver::BatchEnd(const TTrapHandlers& handlers) {
  if (handlers.BatchEnd) {
    handlers.BatchEnd(handlers.User);
  }
}

void TTrapReceiver::Dispatch(const TTrapHandlers& handlers, const uint8_t* data, size_t size,
                             const sockaddr_in& from) {
  TDecodedTrap trap;
  TTrapRefusal refusal{};
  switch (gate_->Admit(data, size, from, trap, refusal)) {
    case TTrapGate::TOutcome::Trap:
      break;
    case TTrapGate::TOutcome::Refused:
      if (handlers.Refused) {
        handlers.Refused(handlers.User, refusal, TTrapGate::SourceText(from));
      }
      return;
    case TTrapGate::TOutcome::NotSnmp:
    case TTrapGate::TOutcome::NotDeviceTrap:
    case TTrapGate::TOutcome::SnmpV3:
      return;  // not a device trap
  }
  switch (trap.Kind) {
    case TTrapKind::Binary:
      if (handlers.Binary)
        handlers.Binary(handlers.User, trap.Binary);
      break;
    case TTrapKind::Sensor:
      if (handlers.Sensor)
        handlers.Sensor(handlers.User, trap.Sensor);
      break;
    case TTrapKind::ColdStart:
      if (handlers.ColdStart)
        handlers.ColdStart(handlers.User, trap.ColdStart);
      break;
    case TTrapKind::None:
      break;
  }
}

}  // namespace velmarapi
