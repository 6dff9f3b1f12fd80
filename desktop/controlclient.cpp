#include "controlclient.h"

#include <QHostAddress>
#include <array>
#include <cstring>

#include "messageview.h"
#include "passwd.h"

namespace korvane {
namespace {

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
  connect(&socket_, &QAbstractSocket::stateChanged, this,
          [this](QAbstractSocket::SocketState state) {
            if (state == QAbstractSocket::ConnectingState) {
              Connecting();
            }
          });
  connect(&socket_, &QAbstractSocket::connected, this, &TControlClient::Connected);
  connect(&socket_, &QAbstractSocket::errorOccurred, this, &TControlClient::SocketError);
  connect(&socket_, &QAbstractSocket::disconnected, this, &TControlClient::Disconnected);
  connect(&socket_, &QIODevice::readyRead, this, &TControlClient::ReadyRead);
}

TControlClient::~TControlClient() {
  // The owner is going away: no event may reach it from the closing socket.
  socket_.disconnect(this);
  socket_.abort();
}

std::string TControlClient::Peer() const {
  return address_.toStdString() + ":" + std::to_string(port_);
}

void TControlClient::Log(const std::string& text) {
  if (OnLog) {
    OnLog(text);
  }
  emit LogArrived(QString::fromStdString(text));
}

void TControlClient::Connect() {
  if (socket_.state() != QAbstractSocket::UnconnectedState || address_.isEmpty() || port_ <= 0 ||
      port_ > 65535) {
    Log("Control Client: Connect exception");
    return;
  }
  challenge_.clear();  // a challenge of an earlier connection answers nothing here
  socket_.connectToHost(address_, static_cast<quint16>(port_));
}

bool TControlClient::Disconnect() {
  if (socket_.state() == QAbstractSocket::UnconnectedState) {
    return true;
  }
  socket_.abort();
  return false;
}

bool TControlClient::Login(const std::string& password) {
  const std::optional<std::string> response = MakeResponse(challenge_, PasswordKey(password));
  if (!response) {
    Log("Control Client: Autorization hash failed");
    return false;
  }
  return SendMessage(mkLogin, 0, nullptr, response->data(), response->size(), 0) >= 0;
}

int TControlClient::SendText(const std::string& text) {
  return SendMessage(mkText, 0, nullptr, text.c_str(), text.size() + 1, 0);
}

int TControlClient::SendRaw(const uint8_t* bytes, size_t length, TConnData* /*target*/) {
  if (!IsConnected()) {
    return -1;
  }
  const qint64 written =
      socket_.write(reinterpret_cast<const char*>(bytes), static_cast<qint64>(length));
  return written < 0 ? -1 : static_cast<int>(written);
}

void TControlClient::Connecting() {
  Log("Control Client: Connecting... " + Peer());
}

void TControlClient::Connected() {
  connection_ = std::make_shared<TConnData>();
  Log("Control Client: Connect successfull " + Peer());
}

void TControlClient::SocketError(QAbstractSocket::SocketError error) {
  // The peer closing the connection is a disconnect, reported by that event alone.
  if (error == QAbstractSocket::RemoteHostClosedError) {
    return;
  }
  Log("Control Client: Connect error " + Peer());
  if (OnError) {
    OnError();
  }
  emit ConnectionFailed();
}

void TControlClient::Disconnected() {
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
  while (connection != nullptr && connection == connection_ && socket_.bytesAvailable() > 0) {
    const qint64 got = socket_.read(reinterpret_cast<char*>(buffer.data()), buffer.size());
    if (got <= 0) {
      return;
    }
    if (!SocketRead(*connection, buffer.data(), static_cast<size_t>(got))) {
      socket_.abort();  // framing error: the disconnect event follows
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
  switch (view.Kind) {
    case mkText:
      Log(view.BodyText());
      break;
    case mkChallenge:
      HandleChallenge(view.Body, view.BodyLength);
      break;
    case mkLogin: {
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
  challenge_.assign(reinterpret_cast<const char*>(body), length);
  const std::optional<TTokenBytes> decoded = DecodeToken(challenge_);
  if (!decoded) {
    Log("Control Client: Server identification failed");
    return;
  }
  if (OnIdentified) {
    OnIdentified(challenge_);
  }
  emit Identified(QString::fromStdString(challenge_));
  SendMessage(mkClientType, 0, nullptr, &ClientType, 1, 0);
  Log("Control Client: Detected server version " + std::to_string((*decoded)[0]) + "." +
      std::to_string((*decoded)[1]) + "." + std::to_string((*decoded)[2]));
}

}  // namespace korvane
