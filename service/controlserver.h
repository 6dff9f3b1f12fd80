// The service's end of the control channel: listens, greets every connection with a
// challenge, lets at most one connection log in, hands data messages to the engine and
// sends the engine's messages to one connection or to all. Service thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include "controlcustom.h"
#include "controlprotocol.h"
#include "loginguard.h"
#include "passwd.h"
#include "serviceoptions.h"

namespace korvane {

class TLogger;
class TServerConnection;
struct TMessageView;

class TControlServer : public TControlCustom {
 public:
  using TDataHandler = std::function<void(int32_t dataCode, int32_t value, TConnData& connection,
                                          const uint8_t* body, size_t length)>;
  using TLoginHandler = std::function<void(TConnData& connection)>;

  // More connections than this are closed as soon as they are accepted.
  static constexpr size_t kMaxConnections = 256;
  static constexpr int kDefaultPort = kDefaultControlPort;

  // `logger` must outlive the server. The settings file gives the port and the password.
  TControlServer(boost::asio::io_context& io, std::string settingsPath, TLogger& logger);
  ~TControlServer() override;  // closes the listener and every connection

  // Reads ControlPort (default kDefaultControlPort) and the service options, and listens on
  // ControlAddress (default loopback only).
  bool Start();
  bool Listen(const std::string& address, int port);
  // The port actually listened on (useful when 0 was asked for), or 0.
  int LocalPort() const;

  // Sends a log line to every connection; 0 when nobody is connected.
  int SendText(const std::string& text);

  // Open connections in the order they were accepted.
  std::vector<TConnData*> Connections() const;
  TConnData* AuthorizedConnection() const { return Authorized; }
  // Bytes queued for `connection` that its socket has not taken yet.
  static size_t QueuedBytes(const TConnData& connection);

  // Data messages the connection may send, and client announcements (code 0, value 456).
  TDataHandler OnData;
  // A connection has just logged in.
  TLoginHandler OnAuthorized;
  // A connection's socket has taken everything queued for it: it can take more.
  std::function<void(TConnData& connection)> OnDrained;

 protected:
  int SendRaw(const uint8_t* bytes, size_t length, TConnData* target) override;
  void HandleMessage(const uint8_t* message, size_t length, TConnData& connection) override;

 private:
  void Accept();
  void ClientConnect(boost::asio::ip::tcp::socket socket);
  void ClientDisconnect(TServerConnection& connection);

  // Login: answered at once, or after the delay that earlier refusals from the peer's
  // address earned; logins that arrive while an answer waits are dropped.
  void ReceiveLogin(TServerConnection& connection, const uint8_t* response, size_t length);
  void AnswerLogin(TServerConnection& connection, const std::vector<uint8_t>& response);
  int32_t Authorize(TServerConnection& connection, const std::vector<uint8_t>& response);
  int32_t Refuse(TServerConnection& connection, const std::string& line);

  enum class TPasswordState { Ready, Unreadable };
  TPasswordState GetPasswordKey(TPasswordKey& key) const;

  // Texts relayed for connections that have not logged in are limited per connection.
  void RelayText(TServerConnection& connection, const TMessageView& view);
  // Closes the slowest connections that have not logged in while the bytes queued for all
  // connections exceed the budget.
  void EnforceSendBudget();
  // Closes connections that neither logged in nor announced a client type in time.
  void CloseIdleConnections();
  void ArmIdleTimer();

  boost::asio::io_context& io_;
  std::string settingsPath_;
  TLogger& logger_;
  boost::asio::ip::tcp::acceptor acceptor_;
  TServiceOptions options_;
  std::vector<std::shared_ptr<TServerConnection>> connections_;
  TLoginGuard loginGuard_;
  // Timers of delayed login answers, cancelled when the server goes.
  std::vector<std::shared_ptr<boost::asio::steady_timer>> delayedAnswers_;
  boost::asio::steady_timer idleTimer_;
  bool enforcingBudget_ = false;
  // Completion handlers check this before touching the server.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace korvane
