// The desktop programs' end of the control channel: one outgoing TCP connection to the
// service. It checks the service's challenge, announces the client type, answers the
// challenge with a password when asked, and turns messages into events. It never
// reconnects by itself: the owner calls Connect again. GUI (owning) thread only.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTcpSocket>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "controlcustom.h"
#include "controlprotocol.h"

namespace korvane {

class TControlClient : public QObject, public TControlCustom {
  Q_OBJECT

 public:
  using TLogHandler = std::function<void(const std::string& text)>;
  using TIdentifiedHandler = std::function<void(const std::string& challenge)>;
  using TSignalHandler = std::function<void()>;
  // `result`: 0 logged in, 1 refused, 2 another client logged in; `state`: the connection
  // state. A field the reply does not carry reads as -1.
  using TAuthResultHandler = std::function<void(int32_t result, int32_t state)>;
  using TDataHandler =
      std::function<void(int32_t dataCode, int32_t value, const uint8_t* body, size_t length)>;

  static constexpr int kDefaultPort = kDefaultControlPort;

  // `parent` (the owner window, or null) owns the client in Qt's sense.
  explicit TControlClient(QObject* parent = nullptr);
  ~TControlClient() override;

  // Where Connect goes; the owner sets them from its settings before connecting.
  void SetAddress(const QString& address) { address_ = address; }
  void SetPort(int port) { port_ = port; }
  const QString& Address() const { return address_; }
  int Port() const { return port_; }

  // Opens the connection; it completes later (connect or error event). An address or port
  // that cannot be used, or a socket that is already open, logs "Connect exception".
  void Connect();
  // Closes the connection if it is open (the disconnect event follows) and returns false;
  // true when it was not open (then no event is raised).
  bool Disconnect();
  // Answers the current challenge with `password`. The result arrives later through
  // OnAuthResult. False when nothing could be sent (no valid challenge, or not connected).
  bool Login(const std::string& password);
  // Sends a text that the service passes on to every connection.
  int SendText(const std::string& text);

  bool IsConnected() const { return socket_.state() == QAbstractSocket::ConnectedState; }
  // The challenge last received on the current connection ("" before the first one).
  const std::string& Challenge() const { return challenge_; }

  // Sent in mkClientType once the service has identified itself.
  uint8_t ClientType = 1;

  // Events; each may be left empty. They run inside the socket's events and must not block.
  TLogHandler OnLog;
  TIdentifiedHandler OnIdentified;
  TSignalHandler OnDisconnect;
  TSignalHandler OnError;
  TAuthResultHandler OnAuthResult;
  TDataHandler OnData;

 signals:
  // The same events as Qt signals, each emitted right after its handler above, for windows
  // and dialogs that come and go: a typed connection ends with its receiver. Texts are the
  // service's UTF-8 bytes decoded; `body` is a copy of the message body.
  void LogArrived(const QString& text);
  void Identified(const QString& challenge);
  void ConnectionClosed();
  void ConnectionFailed();
  void AuthResultArrived(int result, int state);
  void DataArrived(int dataCode, int value, const QByteArray& body);

 protected:
  int SendRaw(const uint8_t* bytes, size_t length, TConnData* target) override;
  void HandleMessage(const uint8_t* message, size_t length, TConnData& connection) override;

 private:
  void Connecting();
  void Connected();
  void SocketError(QAbstractSocket::SocketError error);
  void Disconnected();
  void ReadyRead();

  void Log(const std::string& text);
  std::string Peer() const;  // "address:port" as configured
  void HandleChallenge(const uint8_t* body, size_t length);

  QTcpSocket socket_;
  QString address_ = QStringLiteral("127.0.0.1");
  int port_ = kDefaultPort;
  std::string challenge_;
  // Frame assembly of the current connection; shared so that a handler that disconnects
  // does not free it under the read that called the handler.
  std::shared_ptr<TConnData> connection_;
};

}  // namespace korvane
