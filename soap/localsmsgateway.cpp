/*
 * Sends SMS texts to the local gateway over plain IPv4 TCP, one nonblocking connection per
 * message. SendLocalSms strips degree signs, splits the text and calls SendToSmsGateway for each
 * part in order. SendToSmsGateway checks the length, opens a TSocket, then runs Connect and
 * SendAll, both of which wait only through WaitFor's poll with a time-out. Every outcome goes to
 * the caller's stream as a CR LF line, and a connect time-out comes back separately as
 * kGatewayUnreachable.
 */
#include "localsmsgateway.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <ostream>
#include <string_view>

#include "gatewaymessage.h"
#include "smstext.h"

namespace korvane {
namespace {

// Owns one socket descriptor.
class TSocket {
 public:
  // The socket is nonblocking, so connect and send return at once and every wait goes through poll
  // with a time-out. fd_ is -1 when socket() fails, which the caller checks through Fd().
  TSocket() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)) {}
  ~TSocket() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  TSocket(const TSocket&) = delete;
  TSocket& operator=(const TSocket&) = delete;

  int Fd() const { return fd_; }

 private:
  int fd_;
};

// Waits until `fd` is ready for `events`; false on time-out or error.
bool WaitFor(int fd, short events, std::chrono::milliseconds timeout) {
  // After an EINTR the poll starts again with the full `timeout`, not with what was left of it.
  pollfd entry{fd, events, 0};
  int ready = 0;
  do {
    ready = ::poll(&entry, 1, static_cast<int>(timeout.count()));
  } while (ready < 0 && errno == EINTR);
  // A descriptor that reports only an error or hang-up, without one of the requested events,
  // counts as not ready.
  return ready == 1 && (entry.revents & events) != 0;
}

enum class TConnectResult { Connected, Failed, TimedOut };

TConnectResult Connect(const TSocket& socket, const std::string& address, int port,
                       std::chrono::milliseconds timeout) {
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(static_cast<uint16_t>(port));
  // The address is never resolved: "localhost", or a port of 0 or 70000, gives Failed before any
  // connect. SendLocalSms then goes on to the next part.
  if (port <= 0 || port > 65535 || ::inet_pton(AF_INET, address.c_str(), &peer.sin_addr) != 1) {
    return TConnectResult::Failed;
  }
  if (::connect(socket.Fd(), reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0) {
    return TConnectResult::Connected;
  }
  // A nonblocking connect normally returns EINPROGRESS; an immediate refusal is Failed, not
  // TimedOut.
  if (errno != EINPROGRESS) {
    return TConnectResult::Failed;
  }
  if (!WaitFor(socket.Fd(), POLLOUT, timeout)) {
    return TConnectResult::TimedOut;
  }
  int error = 0;
  socklen_t length = sizeof error;
  const bool connected =
      ::getsockopt(socket.Fd(), SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
  return connected ? TConnectResult::Connected : TConnectResult::Failed;
}

// Sends all of `bytes` within `timeout` in total.
bool SendAll(const TSocket& socket, std::string_view bytes, std::chrono::milliseconds timeout) {
  // One deadline covers every partial send, so the whole send stays within `timeout` however many
  // rounds it needs.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a SIGPIPE that would end the
    // process.
    const ssize_t sent = ::send(socket.Fd(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent > 0) {
      bytes.remove_prefix(static_cast<size_t>(sent));
      continue;
    }
    if (sent < 0 && errno == EINTR) {
      continue;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Only EAGAIN or EWOULDBLOCK, with time still left, lead to another wait for POLLOUT; a
    // zero-byte send or any other error fails the send.
    if (sent == 0 || (errno != EAGAIN && errno != EWOULDBLOCK) || left.count() <= 0 ||
        !WaitFor(socket.Fd(), POLLOUT, left)) {
      return false;
    }
  }
  return true;
}

// "<what> to server <address>:<port>" as the gateway client has always written it.
std::string ServerError(const char* what, const std::string& address, int port) {
  return std::string("Error ") + what + " server " + address + ":" + std::to_string(port) + "\r\n";
}

}  // namespace

int SendToSmsGateway(const std::string& address, int port, const std::string& number,
                     const std::string& text, std::ostream& out,
                     std::chrono::milliseconds timeout) {
  if (text.size() > kGatewayMaxText) {
    out << "Error sms message size is too long. Current " << text.size() << ", MAX. "
        << kGatewayMaxText << "\r\n";
    return -1;
  }
  TSocket socket;
  if (socket.Fd() < 0) {
    out << "Error creating socket\r\n";
    return -1;
  }
  const TConnectResult connected = Connect(socket, address, port, timeout);
  if (connected != TConnectResult::Connected) {
    out << ServerError("connecting to", address, port);
    // Only a connect time-out becomes kGatewayUnreachable; a bad address or a refused connection
    // gives -1.
    return connected == TConnectResult::TimedOut ? kGatewayUnreachable : -1;
  }
  // Length, number and text leave as one buffer; the gateway reads them as one stream.
  if (!SendAll(socket, EncodeGatewayMessage(number, text), timeout)) {
    out << ServerError("sending data to", address, port);
    return -1;
  }
  out << "Sms sent to server OK\r\n";
  return 0;
}

int SendLocalSms(const std::string& address, int port, const std::string& number,
                 const std::string& text, std::ostream& out, std::chrono::milliseconds timeout) {
  int result = 0;
  // With three parts where the second fails to send, the third is still sent and the result is -1.
  // If connecting for the first part times out, the other two are never tried.
  for (const std::string& message : SplitSmsText(RemoveDegreeSigns(text))) {
    const int sent = SendToSmsGateway(address, port, number, message, out, timeout);
    if (sent == kGatewayUnreachable) {
      return kGatewayUnreachable;
    }
    if (sent != 0) {
      result = -1;
    }
  }
  return result;
}

}  // namespace korvane
