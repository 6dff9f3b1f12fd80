#include "controlserver.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <utility>

#include "buildsettings.h"
#include "inifile.h"
#include "logger.h"
#include "messageview.h"
#include "passwd.h"
#include "serverconnection.h"

namespace korvane {
namespace {

// Data codes that change the service: only the logged-in connection may send them.
bool NeedsLogin(int32_t dataCode) {
  return dataCode == dcRuleAdd || dataCode == dcRuleChange || dataCode == dcRuleRemove ||
         dataCode == dcGlobalSet || dataCode == dcTest;
}

}  // namespace

TControlServer::TControlServer(boost::asio::io_context& io, std::string settingsPath,
                               TLogger& logger)
    : io_(io), settingsPath_(std::move(settingsPath)), logger_(logger), acceptor_(io) {}

TControlServer::~TControlServer() {
  *alive_ = false;
  boost::system::error_code ignored;
  acceptor_.close(ignored);
  for (const auto& connection : connections_) {
    connection->Detach();
  }
}

bool TControlServer::Start() {
  logger_.Log("Loading INI file... " + settingsPath_);
  const TIniFile settings(settingsPath_);
  return Listen(settings.ReadInteger("GENERAL", "ControlPort", kDefaultPort));
}

bool TControlServer::Listen(int port) {
  logger_.Log("Control Server: Traying listen on port... " + std::to_string(port), true);
  boost::system::error_code error;
  const boost::asio::ip::tcp::endpoint endpoint(boost::asio::ip::tcp::v4(),
                                                static_cast<uint16_t>(port));
  if (port < 0 || port > 65535) {
    error = boost::asio::error::invalid_argument;
  }
  if (!error) {
    acceptor_.open(endpoint.protocol(), error);
  }
  if (!error) {
    acceptor_.set_option(boost::asio::socket_base::reuse_address(true), error);
  }
  if (!error) {
    acceptor_.bind(endpoint, error);
  }
  if (!error) {
    acceptor_.listen(boost::asio::socket_base::max_listen_connections, error);
  }
  if (error) {
    boost::system::error_code ignored;
    acceptor_.close(ignored);
    logger_.Log("Control Server: Error listen on port " + std::to_string(port));
    return false;
  }
  logger_.Log("Control Server: Listen on port " + std::to_string(LocalPort()));
  Accept();
  return true;
}

int TControlServer::LocalPort() const {
  boost::system::error_code error;
  const auto endpoint = acceptor_.local_endpoint(error);
  return error ? 0 : endpoint.port();
}

void TControlServer::Accept() {
  acceptor_.async_accept([this, alive = alive_](const boost::system::error_code& error,
                                                boost::asio::ip::tcp::socket socket) {
    if (!*alive || error == boost::asio::error::operation_aborted) {
      return;
    }
    if (!error) {
      ClientConnect(std::move(socket));
    }
    // Errors such as running out of descriptors must not stop the listener for good.
    Accept();
  });
}

void TControlServer::ClientConnect(boost::asio::ip::tcp::socket socket) {
  auto connection = std::make_shared<TServerConnection>(std::move(socket));
  if (connections_.size() >= kMaxConnections) {
    logger_.Log("Control Server: Too many clients, refused " + connection->Peer(), true);
    connection->Close();
    return;
  }
  connections_.push_back(connection);
  connection->State = csConnected;
  connection->ClientType = 0;
  connection->Challenge =
      MakeChallenge(build::kVersionMajor, build::kVersionMinor, build::kVersionBuild);
  connection->Start([this](TServerConnection& c, const uint8_t* data,
                           size_t length) { return SocketRead(c, data, length); },
                    [this](TServerConnection& c) { ClientDisconnect(c); });
  connection->SetDrainedHandler([this](TServerConnection& c) {
    if (OnDrained) {
      OnDrained(c);
    }
  });
  SendMessage(mkChallenge, 0, connection.get(), connection->Challenge.data(),
              connection->Challenge.size(), 0);
  logger_.Log("Control Server: Client connected " + connection->Peer(), true);
}

void TControlServer::ClientDisconnect(TServerConnection& connection) {
  if (Authorized == &connection) {
    Authorized = nullptr;
  }
  const std::string peer = connection.Peer();
  std::erase_if(connections_, [&](const auto& c) { return c.get() == &connection; });
  logger_.Log("Control Server: Client disconnected " + peer, true);
}

std::vector<TConnData*> TControlServer::Connections() const {
  std::vector<TConnData*> open;
  for (const auto& connection : connections_) {
    if (!connection->Closing()) {
      open.push_back(connection.get());
    }
  }
  return open;
}

size_t TControlServer::QueuedBytes(const TConnData& connection) {
  return static_cast<const TServerConnection&>(connection).QueuedBytes();
}

int TControlServer::SendText(const std::string& text) {
  if (connections_.empty()) {
    return 0;
  }
  return SendMessage(mkText, 0, nullptr, text.c_str(), text.size() + 1, 0);
}

int TControlServer::SendRaw(const uint8_t* bytes, size_t length, TConnData* target) {
  if (target != nullptr) {
    return static_cast<TServerConnection*>(target)->Write(bytes, length);
  }
  int result = -1;
  // A copy: a failing write closes its connection, which may change the list.
  const auto connections = connections_;
  for (const auto& connection : connections) {
    const int written = connection->Write(bytes, length);
    if (written >= 0) {
      result = written;
    }
  }
  return result;
}

void TControlServer::HandleMessage(const uint8_t* message, size_t length,
                                   TConnData& connectionData) {
  auto& connection = static_cast<TServerConnection&>(connectionData);
  TMessageView view;
  if (connection.Closing() || !TMessageView::Parse(message, length, view)) {
    return;  // shorter than the message header: dropped
  }
  switch (view.Kind) {
    case mkText:
      SendText(view.BodyText());
      break;
    case mkLogin: {
      const int32_t result = Authorize(connection, view.Body, view.BodyLength);
      uint8_t reply[8];
      for (int i = 0; i < 4; ++i) {
        reply[i] = static_cast<uint8_t>(static_cast<uint32_t>(result) >> (8 * i));
        reply[4 + i] = static_cast<uint8_t>(static_cast<uint32_t>(connection.State) >> (8 * i));
      }
      SendMessage(mkLogin, 0, &connection, reply, sizeof reply, 0);
      if (result == lrLoggedIn && OnAuthorized) {
        OnAuthorized(connection);
      }
      break;
    }
    case mkData:
      if (NeedsLogin(view.DataCode) && &connection != Authorized) {
        break;  // dropped without a reply
      }
      if (OnData) {
        OnData(view.DataCode, view.Value, connection, view.Body, view.BodyLength);
      }
      break;
    case mkClientType:
      if (view.BodyLength > 0) {
        connection.ClientType = static_cast<int8_t>(view.Body[0]);
      }
      if (OnData) {
        OnData(dcClientAnnounced, kClientAnnouncedValue, connection, nullptr, 0);
      }
      break;
    default:
      break;  // challenges from a client and unknown kinds are ignored
  }
}

bool TControlServer::GetPasswordKey(std::array<uint8_t, 16>& key) const {
  // Read afresh for every login, so a password changed meanwhile is in force at once.
  key = ReadPassword(TIniFile(settingsPath_));
  return key[0] != 0;
}

int32_t TControlServer::Authorize(TServerConnection& connection, const uint8_t* response,
                                  size_t length) {
  TPasswordKey key{};
  const bool haveKey = GetPasswordKey(key);
  const auto expected = haveKey ? MakeResponse(connection.Challenge, key) : std::nullopt;
  sodium_memzero(key.data(), key.size());
  const bool matches = expected && length >= kTokenLength &&
                       sodium_memcmp(expected->data(), response, kTokenLength) == 0;
  if (!matches) {
    logger_.Log("Control Server: Authorization error " + connection.Peer());
    return lrRefused;
  }
  if (Authorized != nullptr) {
    const auto& current = static_cast<TServerConnection&>(*Authorized);
    logger_.Log("Control Server: Multiple authorization error " + connection.Peer() +
                " (current authorized client " + current.Peer() + ")");
    return lrAnotherClient;
  }
  connection.State = csAuthorized;
  Authorized = &connection;
  logger_.Log("Control Server: Authorize successfull " + connection.Peer());
  return lrLoggedIn;
}

}  // namespace korvane
