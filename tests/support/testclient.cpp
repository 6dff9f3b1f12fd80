/*
 * A test peer of the service's control protocol over TCP or a Unix socket. Pump reads what has
 * arrived, splits it into frames with frames_ and keeps each frame that TMessageView parses in
 * received_. WaitFor scans received_ from the cursor matched_, pumping more as needed. Messages
 * passed over by one wait are not seen by later waits, so tests wait for messages in their arrival
 * order.
 */
#include "testclient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "controlcustom.h"
#include "messageview.h"
#include "passwd.h"

namespace korvane::testing {

// Returns the body up to its first NUL byte, or the whole body when it holds none.
std::string Message::Text() const {
  const auto* text = reinterpret_cast<const char*>(body.data());
  return std::string(text, ::strnlen(text, body.size()));
}

namespace {

// `text` as a socket address of either family with `port`; false when it is no address.
bool SocketAddress(const std::string& text, int port, sockaddr_storage& address,
                   socklen_t& length) {
  // IPv4 is tried before IPv6, and the port is written in network byte order.
  address = {};
  auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
  if (::inet_pton(AF_INET, text.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(static_cast<uint16_t>(port));
    length = sizeof *v4;
    return true;
  }
  if (::inet_pton(AF_INET6, text.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(static_cast<uint16_t>(port));
    length = sizeof *v6;
    return true;
  }
  return false;
}

}  // namespace

TestClient::TestClient(int port) : TestClient("127.0.0.1", port) {}

TestClient::TestClient(const std::string& host, int port, const std::string& source) {
  sockaddr_storage address{};
  socklen_t length = 0;
  if (!SocketAddress(host, port, address, length)) {
    return;
  }
  fd_ = ::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_storage from{};
  socklen_t fromLength = 0;
  // An empty source leaves the local address to the kernel; otherwise the socket is bound to that
  // address with port 0 before connecting.
  const bool bound =
      source.empty() || (SocketAddress(source, 0, from, fromLength) &&
                         ::bind(fd_, reinterpret_cast<sockaddr*>(&from), fromLength) == 0);
  // On any failure fd_ ends as -1, which makes Pump return false and SendRaw send nothing.
  if (!bound || ::connect(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

TestClient::TestClient(const LocalSocket& socket) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path and its terminating NUL must fit in sun_path.
  if (socket.Path.size() >= sizeof address.sun_path) {
    return;
  }
  std::memcpy(address.sun_path, socket.Path.c_str(), socket.Path.size() + 1);
  fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

TestClient::~TestClient() {
  if (fd_ >= 0) {
    ::close(fd_);
  }
}

bool TestClient::Pump(std::chrono::milliseconds timeout) {
  if (fd_ < 0 || closed_) {
    return false;
  }
  pollfd ready{fd_, POLLIN, 0};
  // A timeout or a poll error returns true, and the connection is still taken as open.
  if (::poll(&ready, 1, static_cast<int>(timeout.count())) <= 0) {
    return true;  // nothing yet
  }
  uint8_t buffer[65536];
  const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
  // 0 from recv means the peer closed; that and any error end the connection for good.
  if (n <= 0) {
    closed_ = true;
    return false;
  }
  // Feed calls back once per complete frame. Frames that do not parse are dropped, and a false
  // result closes the client.
  const bool good =
      frames_.Feed(buffer, static_cast<size_t>(n), [this](const uint8_t* p, size_t length) {
        TMessageView view;
        if (TMessageView::Parse(p, length, view)) {
          received_.push_back({view.Kind, view.DataCode, view.Value,
                               std::vector<uint8_t>(view.Body, view.Body + view.BodyLength)});
        }
      });
  if (!good) {
    closed_ = true;
  }
  return good;
}

std::optional<Message> TestClient::WaitFor(const std::function<bool(const Message&)>& match,
                                           std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    // matched_ moves past every message tested, matching or not, so each message is offered to one
    // wait only.
    for (; matched_ < received_.size(); ++matched_) {
      if (match(received_[matched_])) {
        return received_[matched_++];
      }
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // Pumps in slices of at most 100 ms. When time is up or the connection ends, the messages
    // already read get one more scan before giving up.
    if (left.count() <= 0 || !Pump(std::min(left, std::chrono::milliseconds(100)))) {
      // One last look at what the final read brought.
      for (; matched_ < received_.size(); ++matched_) {
        if (match(received_[matched_])) {
          return received_[matched_++];
        }
      }
      if (left.count() <= 0 || closed_) {
        return std::nullopt;
      }
    }
  }
}

std::optional<Message> TestClient::WaitForData(int32_t code, std::chrono::milliseconds timeout) {
  return WaitFor([code](const Message& m) { return m.kind == mkData && m.code == code; }, timeout);
}

std::optional<Message> TestClient::WaitForText(const std::string& part,
                                               std::chrono::milliseconds timeout) {
  return WaitFor(
      [&part](const Message& m) {
        return m.kind == mkText && m.Text().find(part) != std::string::npos;
      },
      timeout);
}

bool TestClient::WaitForClose(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!closed_ && Clock::now() < deadline) {
    Pump(std::chrono::milliseconds(100));
  }
  return closed_;
}

std::string TestClient::Challenge() {
  if (challenge_.empty()) {
    // Waits with WaitFor's default timeout. The first challenge body is cached, and an empty
    // result is tried again on the next call.
    if (const auto m = WaitFor([](const Message& c) { return c.kind == mkChallenge; })) {
      challenge_.assign(m->body.begin(), m->body.end());
    }
  }
  return challenge_;
}

void TestClient::Announce(uint8_t clientType) {
  Challenge();
  SendMessage(mkClientType, 0, 0, {clientType});
}

int TestClient::Login(const std::string& password) {
  const auto response = MakeResponse(Challenge(), PasswordKey(password));
  if (!response) {
    return -1;
  }
  SendMessage(mkLogin, 0, 0, std::vector<uint8_t>(response->begin(), response->end()));
  const auto reply = WaitFor([](const Message& m) { return m.kind == mkLogin; });
  if (!reply || reply->body.size() < 8) {
    return -1;
  }
  // The result is the first 4 bytes of the reply body in host byte order; a reply under 8 bytes
  // gives -1.
  int32_t result = 0;
  std::memcpy(&result, reply->body.data(), 4);
  return result;
}

void TestClient::SendMessage(uint16_t kind, int32_t code, int32_t value,
                             const std::vector<uint8_t>& body) {
  const auto message = TControlCustom::Message(kind, code, value, body.data(), body.size());
  SendRaw(TControlCustom::Frame(message.data(), message.size()));
}

void TestClient::SendData(int32_t code, int32_t value, const std::vector<uint8_t>& body) {
  SendMessage(mkData, code, value, body);
}

void TestClient::SendRaw(const std::vector<uint8_t>& bytes) {
  size_t sent = 0;
  while (fd_ >= 0 && sent < bytes.size()) {
    // MSG_NOSIGNAL makes a send to a closed peer fail instead of raising SIGPIPE, and the
    // remaining bytes are then dropped.
    const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) {
      return;
    }
    sent += static_cast<size_t>(n);
  }
}

}  // namespace korvane::testing
