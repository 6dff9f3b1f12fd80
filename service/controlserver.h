// The service's end of the control channel: listens on TCP and on a local socket, greets
// every connection with a challenge, lets at most one connection log in as administrator and
// any number as operator, hands the data messages each may send to the engine and sends the
// engine's messages to one connection or to all. It keeps what outside peers can take in
// bounds: connections per peer and in all, time before a login, login answers to guesses,
// relayed texts, bytes queued for slow readers. Service thread only.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/steady_timer.hpp>

#include "controlcustom.h"
#include "controlprotocol.h"
#include "logincheck.h"
#include "loginguard.h"
#include "loginqueue.h"
#include "serviceoptions.h"
#include "textbudget.h"

namespace korvane {

class TLogger;
class TServerConnection;
struct TMessageView;

class TControlServer : public TControlCustom {
 public:
  using TDataHandler = std::function<void(int32_t dataCode, int32_t value, TConnData& connection,
                                          const uint8_t* body, size_t length)>;
  using TLoginHandler = std::function<void(TConnData& connection)>;

  // Connections held at once; when full, the oldest that has not logged in makes room.
  static constexpr size_t kMaxConnections = 256;
  // Logins of one connection that may wait for their check; one more closes it.
  static constexpr size_t kMaxWaitingLogins = 4;
  static constexpr int kDefaultPort = kDefaultControlPort;

  // `logger` must outlive the server. The settings file gives the port and the passwords.
  TControlServer(boost::asio::io_context& io, std::string settingsPath, TLogger& logger);
  ~TControlServer() override;  // closes the listeners and every connection

  // Reads ControlPort (default kDefaultControlPort) and the service options, and listens on
  // ControlAddress (default loopback only) and on the local socket. False when either
  // cannot be opened: the service must not run on without them.
  bool Start();
  bool Listen(const std::string& address, int port);
  bool ListenLocal(const std::string& path);
  // The port actually listened on (useful when 0 was asked for), or 0.
  int LocalPort() const;
  // The local socket listened on, or "".
  const std::string& LocalSocketPath() const { return localPath_; }

  // Sends a log line to every connection; 0 when nobody is connected.
  int SendText(const std::string& text);

  // Open connections in the order they were accepted.
  std::vector<TConnData*> Connections() const;
  // The one connection logged in as administrator, or null.
  TConnData* AuthorizedConnection() const { return Authorized; }
  // Bytes queued for `connection` that its socket has not taken yet.
  static size_t QueuedBytes(const TConnData& connection);

  // The limits and the check of logins, which the web board's logins share (after Start).
  TLoginGuard& LoginGuard() { return loginGuard_; }
  const TLoginCheck& LoginCheck() const { return loginCheck_; }
  const TServiceOptions& Options() const { return options_; }

  // The role a connection needs to send `dataCode` (Role); roNone for every code that
  // changes nothing.
  static int32_t RequiredRole(int32_t dataCode);

  // Data messages the connection may send, and client announcements (code 0, value 456).
  TDataHandler OnData;
  // A connection has just logged in; its Role says as what.
  TLoginHandler OnAuthorized;
  // A connection's socket has taken everything queued for it: it can take more.
  std::function<void(TConnData& connection)> OnDrained;

 protected:
  int SendRaw(const uint8_t* bytes, size_t length, TConnData* target) override;
  void HandleMessage(const uint8_t* message, size_t length, TConnData& connection) override;

 private:
  void Accept();
  void AcceptLocal();
  void ClientConnect(std::shared_ptr<TServerConnection> connection);
  // Whether `newcomer` may have a place: within its peer's limit, and in the table once the
  // oldest connection that has not logged in was closed if it was full.
  bool MakeRoom(const TServerConnection& newcomer);
  void ClientDisconnect(TServerConnection& connection);

  // Logins wait in their peer's queue until the login guard lets them be checked; each is
  // answered as it is checked.
  void ReceiveLogin(TServerConnection& connection, const uint8_t* response, size_t length);
  void CheckLogin(TServerConnection& connection, const std::vector<uint8_t>& response);
  void AnswerLogin(TServerConnection& connection, int32_t result);
  int32_t Grant(TServerConnection& connection, int32_t role);
  // Logs the refusal (within the guard's line budget) and puts off the peer's next check.
  void Refuse(TServerConnection& connection, const std::string& line);

  void SetOperatorPassword(TServerConnection& connection, const uint8_t* body, size_t length);

  // Texts relayed for connections that have not logged in as administrator are limited per
  // peer and in all.
  void RelayText(TServerConnection& connection, const TMessageView& view);
  // Closes the slowest connections that have not logged in while the bytes queued for all
  // connections exceed the budget.
  void EnforceSendBudget();
  // Once a second: closes TCP connections that have not logged in in time, and reports
  // what the limits refused.
  void Tick();
  void ArmTickTimer();

  boost::asio::io_context& io_;
  std::string settingsPath_;
  TLogger& logger_;
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::local::stream_protocol::acceptor localAcceptor_;
  std::string localPath_;
  TServiceOptions options_;
  TLoginCheck loginCheck_{settingsPath_, options_};
  std::vector<std::shared_ptr<TServerConnection>> connections_;
  TLoginGuard loginGuard_;
  TLoginQueue loginQueue_;
  TTextBudget textBudget_;
  // Connections refused since the last report, per peer key.
  std::map<std::string, size_t> refusedConnections_;
  boost::asio::steady_timer tickTimer_;
  bool enforcingBudget_ = false;
  // Completion handlers check this before touching the server.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace korvane
