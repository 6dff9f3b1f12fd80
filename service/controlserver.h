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

#include "controlcustom.h"
#include "controlprotocol.h"

namespace korvane {

class TLogger;
class TServerConnection;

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

  // Reads ControlPort (default kDefaultControlPort) and listens on it, on every address.
  bool Start();
  bool Listen(int port);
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
  int32_t Authorize(TServerConnection& connection, const uint8_t* response, size_t length);
  bool GetPasswordKey(std::array<uint8_t, 16>& key) const;

  boost::asio::io_context& io_;
  std::string settingsPath_;
  TLogger& logger_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::vector<std::shared_ptr<TServerConnection>> connections_;
  // Completion handlers check this before touching the server.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace korvane
