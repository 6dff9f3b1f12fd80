// The desktop programs' end of the control channel: one outgoing connection to the service,
// over TCP or over the service's local socket. On the local socket it first checks that the
// peer is the service (the user that owns the socket's folder) and hands nothing on from
// any other. It checks the service's challenge, handles no other message before it,
// announces the client type, answers the challenge with a password when asked, and turns
// messages into events. It never reconnects by itself: the owner calls Connect again. GUI
// (owning) thread only.
#pragma once

#include <QByteArray>
#include <QLocalSocket>
#include <QObject>
#include <QString>
#include <QTcpSocket>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "controlcustom.h"
#include "controlprotocol.h"
#include "controltarget.h"

namespace korvane {

class TControlClient : public QObject, public TControlCustom {
  Q_OBJECT

 public:
  using TLogHandler = std::function<void(const std::string& text)>;
  using TIdentifiedHandler = std::function<void(const std::string& challenge)>;
  using TSignalHandler = std::function<void()>;
  // `result`: 0 logged in, 1 refused, 2 another client logged in; `state`: the connection
  // state (csAuthorized: as administrator, csOperator: as operator). A field the reply does
  // not carry reads as -1.
  using TAuthResultHandler = std::function<void(int32_t result, int32_t state)>;
  using TDataHandler =
      std::function<void(int32_t dataCode, int32_t value, const uint8_t* body, size_t length)>;

  static constexpr int kDefaultPort = kDefaultControlPort;

  // `parent` (the owner window, or null) owns the client in Qt's sense.
  explicit TControlClient(QObject* parent = nullptr);
  ~TControlClient() override;

  // What Connect() resolves (TControlTarget::For); the owner sets them from its settings.
  // The socket path is the one for this machine (default: DefaultClientSocketPath()).
  void SetAddress(const QString& address) { address_ = address; }
  void SetPort(int port) { port_ = port; }
  void SetSocketPath(const QString& path) { socketPath_ = path; }
  const QString& Address() const { return address_; }
  int Port() const { return port_; }
  const QString& SocketPath() const { return socketPath_; }

  // Connects to the target that address, port and socket path give; the local socket when
  // the address is this machine. No address, or a port that cannot be one, logs "Connect
  // exception".
  void Connect();
  // Opens the connection to `target`; it completes later (connect or error event). A target
  // that cannot be used, or a connection that is already open, logs "Connect exception".
  void Connect(const TControlTarget& target);
  // Closes the connection if it is open (the disconnect event follows) and returns false;
  // true when it was not open (then no event is raised).
  bool Disconnect();
  // Answers the current challenge with `password`. The result arrives later through
  // OnAuthResult. False when nothing could be sent (no valid challenge, or not connected).
  bool Login(const std::string& password);
  // Sends a text that the service passes on to every connection.
  int SendText(const std::string& text);

  bool IsConnected() const;
  // The target of the current (or last) connection.
  const TControlTarget& Target() const { return target_; }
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
  QIODevice& Socket();
  void Connecting();
  void Connected();
  // The local socket's peer is the service; else the connection is dropped as a failure.
  bool VerifyLocalPeer();
  void ConnectFailed();
  void Disconnected();
  void ReadyRead();

  void Log(const std::string& text);
  std::string Peer() const;  // the target as log lines name it
  void HandleChallenge(const uint8_t* body, size_t length);

  QTcpSocket tcp_;
  QLocalSocket local_;
  QString address_ = QStringLiteral("127.0.0.1");
  int port_ = kDefaultPort;
  QString socketPath_;
  TControlTarget target_;
  std::string challenge_;
  bool identified_ = false;  // a valid challenge came on the current connection
  // Frame assembly of the current connection; shared so that a handler that disconnects
  // does not free it under the read that called the handler. Null until the connection is
  // up (and, on the local socket, its peer checked).
  std::shared_ptr<TConnData> connection_;
};

}  // namespace korvane
