/*
 * Runs the client end of the control channel over one of two Qt sockets; the current target picks
 * which one. Socket events go to Connecting, Connected, ConnectFailed and Disconnected, each of
 * which logs, calls its handler and emits its signal. ReadyRead passes the incoming bytes, with
 * the connection's frame state, to SocketRead, and messages arrive in HandleMessage. connection_
 * marks the connection as up. Connected creates it, on the local socket only after the peer check;
 * while it is absent, sends fail and disconnects are not reported.
 */
#include "controlclient.h"

#include <array>
#include <cstring>

#include "controlsocket.h"
#include "messageview.h"
#include "passwd.h"
#include "peercredentials.h"

namespace korvane {
namespace {

// Reads a little-endian 32-bit field at `offset`: the bytes 01 00 00 00 give 1. A body too short
// for the field gives -1, which the auth handlers take as a missing field.
int32_t Get32(const uint8_t* body, size_t length, size_t offset) {
  if (length < offset + 4) {
    return -1;
  }
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) {
    value |= static_cast<uint32_t>(body[offset + i]) << (8 * i);
  }
  return static_cast<int32_t>(value);
}

}  // namespace

TControlClient::TControlClient(QObject* parent) : QObject(parent) {
  // Both sockets are wired to the same handlers; only the one the current target picks is ever
  // connecting.
  connect(&tcp_, &QAbstractSocket::stateChanged, this, [this](QAbstractSocket::SocketState state) {
    if (state == QAbstractSocket::ConnectingState) {
      Connecting();
    }
  });
  connect(&tcp_, &QAbstractSocket::connected, this, &TControlClient::Connected);
  connect(&tcp_, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
    // The peer closing the connection is a disconnect, reported by that event alone.
    if (error != QAbstractSocket::RemoteHostClosedError) {
      ConnectFailed();
    }
  });
  connect(&tcp_, &QAbstractSocket::disconnected, this, &TControlClient::Disconnected);
  connect(&tcp_, &QIODevice::readyRead, this, &TControlClient::ReadyRead);

  connect(&local_, &QLocalSocket::stateChanged, this, [this](QLocalSocket::LocalSocketState state) {
    if (state == QLocalSocket::ConnectingState) {
      Connecting();
    }
  });
  connect(&local_, &QLocalSocket::connected, this, &TControlClient::Connected);
  // Queued: a socket that is not there fails inside connectToServer, and a connection
  // reports its failure later, as over TCP.
  connect(
      &local_, &QLocalSocket::errorOccurred, this,
      [this](QLocalSocket::LocalSocketError error) {
        // An error on a socket that is already connected is not a failed connect; the disconnected
        // event reports the loss instead.
        if (error != QLocalSocket::PeerClosedError &&
            local_.state() != QLocalSocket::ConnectedState) {
          ConnectFailed();
        }
      },
      Qt::QueuedConnection);
  connect(&local_, &QLocalSocket::disconnected, this, &TControlClient::Disconnected);
  connect(&local_, &QIODevice::readyRead, this, &TControlClient::ReadyRead);
}

TControlClient::~TControlClient() {
  // The owner is going away: no event may reach it from the closing socket.
  tcp_.disconnect(this);
  local_.disconnect(this);
  // The sockets are aborted only after they were cut off from this object, so the close raises no
  // Disconnected while the object is being destroyed.
  tcp_.abort();
  local_.abort();
}

QIODevice& TControlClient::Socket() {
  // The target of the last Connect picks the socket. Before any Connect the target has no socket
  // path, so TCP is returned.
  if (target_.IsLocal()) {
    return local_;
  }
  return tcp_;
}

std::string TControlClient::Peer() const {
  return target_.Text();
}

void TControlClient::Log(const std::string& text) {
  if (OnLog) {
    OnLog(text);
  }
  emit LogArrived(QString::fromStdString(text));
}

bool TControlClient::IsConnected() const {
  if (target_.IsLocal()) {
    // On the local socket the connection counts only once the peer check has created connection_;
    // over TCP the socket state alone decides.
    return connection_ != nullptr && local_.state() == QLocalSocket::ConnectedState;
  }
  return tcp_.state() == QAbstractSocket::ConnectedState;
}

void TControlClient::Connect() {
  // Settings that name no usable port are refused as such, wherever they lead.
  if (address_.isEmpty() || port_ <= 0 || port_ > 65535) {
    Log("Control Client: Connect exception");
    return;
  }
  // An empty socket path setting means the default path.
  const QString path =
      socketPath_.isEmpty() ? QString::fromStdString(DefaultClientSocketPath()) : socketPath_;
  Connect(TControlTarget::For(address_, port_, path));
}

void TControlClient::Connect(const TControlTarget& target) {
  // A local target needs only its path, which IsLocal already guarantees is not empty. A TCP
  // target needs an address and a port in 1..65535.
  const bool usable = target.IsLocal()
                          ? true
                          : !target.Address.isEmpty() && target.Port > 0 && target.Port <= 65535;
  // If either socket is still busy the call is refused, so a second Connect during a connect does
  // not replace the target.
  if (tcp_.state() != QAbstractSocket::UnconnectedState ||
      local_.state() != QLocalSocket::UnconnectedState || !usable) {
    Log("Control Client: Connect exception");
    return;
  }
  target_ = target;
  challenge_.clear();  // a challenge of an earlier connection answers nothing here
  // The new connection's messages wait for its own challenge.
  identified_ = false;
  if (target_.IsLocal()) {
    local_.connectToServer(target_.SocketPath);
  } else {
    tcp_.connectToHost(target_.Address, static_cast<quint16>(target_.Port));
  }
}

bool TControlClient::Disconnect() {
  if (tcp_.state() == QAbstractSocket::UnconnectedState &&
      local_.state() == QLocalSocket::UnconnectedState) {
    return true;
  }
  // Both sockets are aborted, which also stops a connect still in progress on either of them.
  tcp_.abort();
  local_.abort();
  return false;
}

bool TControlClient::Login(const std::string& password) {
  const std::optional<std::string> response = MakeResponse(challenge_, PasswordKey(password));
  if (!response) {
    Log("Control Client: Autorization hash failed");
    return false;
  }
  // The service's verdict comes back later, in the mkLogin case of HandleMessage.
  return SendMessage(mkLogin, 0, nullptr, response->data(), response->size(), 0) >= 0;
}

int TControlClient::SendText(const std::string& text) {
  // The length counts the terminating NUL, so the service receives a C string.
  return SendMessage(mkText, 0, nullptr, text.c_str(), text.size() + 1, 0);
}

int TControlClient::SendRaw(const uint8_t* bytes, size_t length, TConnData* /*target*/) {
  // Every send fails with -1 until Connected has created connection_; on the local socket that
  // means the peer check passed.
  if (!IsConnected() || connection_ == nullptr) {
    return -1;
  }
  const qint64 written =
      Socket().write(reinterpret_cast<const char*>(bytes), static_cast<qint64>(length));
  return written < 0 ? -1 : static_cast<int>(written);
}

void TControlClient::Connecting() {
  Log("Control Client: Connecting... " + Peer());
}

void TControlClient::Connected() {
  // A failed peer check returns before connection_ exists, so no message of this connection is
  // ever handled.
  if (target_.IsLocal() && !VerifyLocalPeer()) {
    return;
  }
  connection_ = std::make_shared<TConnData>();
  Log("Control Client: Connect successfull " + Peer());
}

bool TControlClient::VerifyLocalPeer() {
  const std::optional<TPeerCredentials> peer =
      PeerCredentials(static_cast<int>(local_.socketDescriptor()));
  // This is the reason logged when the system gives no credentials for the peer.
  std::string why = "the system does not tell who it is";
  if (peer && IsServiceAt(Peer(), *peer, why)) {
    return true;
  }
  Log("Control Client: Service not verified at " + Peer() + ": " + why);
  local_.abort();  // reports no disconnect: the connection never came up
  // The rejected peer is reported exactly like a refused connection.
  ConnectFailed();
  return false;
}

void TControlClient::ConnectFailed() {
  Log("Control Client: Connect error " + Peer());
  if (OnError) {
    OnError();
  }
  emit ConnectionFailed();
}

void TControlClient::Disconnected() {
  if (connection_ == nullptr) {
    return;  // never came up: reported as a failure
  }
  // connection_ is reset before the handlers run, so IsConnected and SendRaw already see the
  // connection gone.
  connection_.reset();
  Log("Control Client: Disconnect " + Peer());
  if (OnDisconnect) {
    OnDisconnect();
  }
  emit ConnectionClosed();
}

void TControlClient::ReadyRead() {
  std::array<uint8_t, 16384> buffer;
  // Keeps the frame state alive should a handler disconnect meanwhile.
  const std::shared_ptr<TConnData> connection = connection_;
  QIODevice& socket = Socket();
  // Reading stops as soon as a handler has closed or replaced the connection; the remaining bytes
  // are left unread.
  while (connection != nullptr && connection == connection_ && socket.bytesAvailable() > 0) {
    const qint64 got = socket.read(reinterpret_cast<char*>(buffer.data()), buffer.size());
    if (got <= 0) {
      return;
    }
    if (!SocketRead(*connection, buffer.data(), static_cast<size_t>(got))) {
      tcp_.abort();  // framing error: the disconnect event follows
      local_.abort();
      return;
    }
  }
}

void TControlClient::HandleMessage(const uint8_t* message, size_t length, TConnData& connection) {
  if (&connection != connection_.get()) {
    return;  // the rest of a read whose connection a handler has closed
  }
  TMessageView view;
  if (!TMessageView::Parse(message, length, view)) {
    return;
  }
  if (!identified_ && view.Kind != mkChallenge) {
    return;  // nothing counts before the service has identified itself
  }
  switch (view.Kind) {
    case mkText:
      Log(view.BodyText());
      break;
    case mkChallenge:
      HandleChallenge(view.Body, view.BodyLength);
      break;
    case mkLogin: {
      // The login reply carries the result at offset 0 and the state at offset 4; a missing field
      // reads as -1.
      const int32_t result = Get32(view.Body, view.BodyLength, 0);
      const int32_t state = Get32(view.Body, view.BodyLength, 4);
      if (OnAuthResult) {
        OnAuthResult(result, state);
      }
      emit AuthResultArrived(result, state);
      break;
    }
    case mkData:
      if (OnData) {
        OnData(view.DataCode, view.Value, view.Body, view.BodyLength);
      }
      emit DataArrived(view.DataCode, view.Value,
                       QByteArray(reinterpret_cast<const char*>(view.Body),
                                  static_cast<qsizetype>(view.BodyLength)));
      break;
    default:
      break;
  }
}

void TControlClient::HandleChallenge(const uint8_t* body, size_t length) {
  // The raw challenge is kept even when it does not decode, and Login answers it. identified_ then
  // stays false, so other messages go on being dropped.
  challenge_.assign(reinterpret_cast<const char*>(body), length);
  const std::optional<TTokenBytes> decoded = DecodeToken(challenge_);
  if (!decoded) {
    Log("Control Client: Server identification failed");
    return;
  }
  identified_ = true;
  if (OnIdentified) {
    OnIdentified(challenge_);
  }
  emit Identified(QString::fromStdString(challenge_));
  // The client type goes out as one byte, only after a challenge has decoded.
  SendMessage(mkClientType, 0, nullptr, &ClientType, 1, 0);
  // The first three bytes of the decoded token are logged as the service's version: bytes 2, 5, 1
  // log "2.5.1".
  Log("Control Client: Detected server version " + std::to_string((*decoded)[0]) + "." +
      std::to_string((*decoded)[1]) + "." + std::to_string((*decoded)[2]));
}

}  // namespace korvane
