#include "controlserver.h"

#include <sodium.h>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <utility>

#include "atomicfile.h"
#include "buildsettings.h"
#include "inifile.h"
#include "logger.h"
#include "messageview.h"
#include "passwd.h"
#include "peeraddress.h"
#include "serverconnection.h"

namespace korvane {
namespace {

// Who may send a data code. Codes without a row may come from every connection.
enum class TAccess { LoggedIn };

struct TCodeAccess {
  int32_t DataCode;
  TAccess Needs;
};

// The data codes that change the service, one row each; a connection without the access a
// row needs has its message dropped without a reply.
constexpr TCodeAccess kAccess[] = {
    {dcRuleAdd, TAccess::LoggedIn},     {dcRuleChange, TAccess::LoggedIn},
    {dcRuleRemove, TAccess::LoggedIn},  {dcGlobalSet, TAccess::LoggedIn},
    {dcTest, TAccess::LoggedIn},        {dcAlarmAck, TAccess::LoggedIn},
    {dcAlarmClear, TAccess::LoggedIn},  {dcAlarmMute, TAccess::LoggedIn},
    {dcAlarmUnmute, TAccess::LoggedIn},
};

bool NeedsLogin(int32_t dataCode) {
  return std::any_of(std::begin(kAccess), std::end(kAccess), [dataCode](const TCodeAccess& row) {
    return row.DataCode == dataCode && row.Needs == TAccess::LoggedIn;
  });
}

// A login response is 12 characters; anything longer is cut before it is kept.
constexpr size_t kMaxResponseBytes = 64;

std::chrono::steady_clock::time_point Now() {
  return std::chrono::steady_clock::now();
}

}  // namespace

TControlServer::TControlServer(boost::asio::io_context& io, std::string settingsPath,
                               TLogger& logger)
    : io_(io),
      settingsPath_(std::move(settingsPath)),
      logger_(logger),
      acceptor_(io),
      idleTimer_(io) {}

TControlServer::~TControlServer() {
  *alive_ = false;
  boost::system::error_code ignored;
  acceptor_.close(ignored);
  idleTimer_.cancel();
  for (const auto& timer : delayedAnswers_) {
    timer->cancel();
  }
  for (const auto& connection : connections_) {
    connection->Detach();
  }
}

bool TControlServer::Start() {
  logger_.Log("Loading INI file... " + settingsPath_);
  const TIniFile settings(settingsPath_);
  options_ = TServiceOptions::Read(settings);
  ArmIdleTimer();
  return Listen(options_.ControlAddress,
                settings.ReadInteger("GENERAL", "ControlPort", kDefaultPort));
}

bool TControlServer::Listen(const std::string& address, int port) {
  logger_.Log("Control Server: Traying listen on port... " + std::to_string(port), true);
  boost::system::error_code error;
  const auto listenAddress = boost::asio::ip::make_address(address, error);
  if (error) {
    logger_.Log("Control Server: Invalid ControlAddress " + address);
  }
  if (port < 0 || port > 65535) {
    error = boost::asio::error::invalid_argument;
  }
  const boost::asio::ip::tcp::endpoint endpoint(listenAddress, static_cast<uint16_t>(port));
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
  if (!listenAddress.is_loopback()) {
    logger_.Log("Control Server: Control port open to the network on " + address);
  }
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
  int result = -1;
  if (target != nullptr) {
    result = static_cast<TServerConnection*>(target)->Write(bytes, length);
  } else {
    // A copy: a failing write closes its connection, which may change the list.
    const auto connections = connections_;
    for (const auto& connection : connections) {
      const int written = connection->Write(bytes, length);
      if (written >= 0) {
        result = written;
      }
    }
  }
  EnforceSendBudget();
  return result;
}

void TControlServer::EnforceSendBudget() {
  if (enforcingBudget_) {
    return;  // the log line of a closed connection is being sent
  }
  enforcingBudget_ = true;
  size_t queued = 0;
  for (const auto& connection : connections_) {
    queued += connection->Closing() ? 0 : connection->QueuedBytes();
  }
  const auto budget = static_cast<size_t>(options_.SendQueueBudget);
  while (queued > budget) {
    TServerConnection* slowest = nullptr;
    for (const auto& connection : connections_) {
      if (!connection->Closing() && connection.get() != Authorized &&
          (slowest == nullptr || connection->QueuedBytes() > slowest->QueuedBytes())) {
        slowest = connection.get();
      }
    }
    if (slowest == nullptr || slowest->QueuedBytes() == 0) {
      break;  // what is left waits for the logged-in client, which is never dropped here
    }
    queued -= slowest->QueuedBytes();
    slowest->Close();
    logger_.Log("Control Server: Slow client closed, " + std::to_string(queued) +
                " bytes still queued for all clients " + slowest->Peer());
  }
  enforcingBudget_ = false;
}

void TControlServer::ArmIdleTimer() {
  idleTimer_.expires_after(std::chrono::seconds(1));
  idleTimer_.async_wait([this, alive = alive_](const boost::system::error_code& error) {
    if (error || !*alive) {
      return;
    }
    CloseIdleConnections();
    ArmIdleTimer();
  });
}

void TControlServer::CloseIdleConnections() {
  const auto limit = std::chrono::seconds(options_.IdleTimeoutSeconds);
  const auto now = Now();
  const auto connections = connections_;
  for (const auto& connection : connections) {
    if (!connection->Closing() && connection.get() != Authorized && connection->ClientType == 0 &&
        now - connection->AcceptedAt() >= limit) {
      connection->Close();
      logger_.Log("Control Server: Idle client closed " + connection->Peer(), true);
    }
  }
}

void TControlServer::RelayText(TServerConnection& connection, const TMessageView& view) {
  const auto now = Now();
  if (&connection != Authorized && !connection.AllowText(view.BodyLength, now)) {
    if (const size_t dropped = connection.DroppedTextsToReport(now); dropped > 0) {
      logger_.Log("Control Server: " + std::to_string(dropped) + " texts from " +
                      connection.Peer() + " over the limit dropped",
                  true);
    }
    return;
  }
  SendText(view.BodyText());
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
      RelayText(connection, view);
      break;
    case mkLogin:
      ReceiveLogin(connection, view.Body, view.BodyLength);
      break;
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

void TControlServer::ReceiveLogin(TServerConnection& connection, const uint8_t* response,
                                  size_t length) {
  const std::string address = connection.Address().to_string();
  if (loginGuard_.Pending(address)) {
    loginGuard_.Dropped(address, Now());
    return;
  }
  std::vector<uint8_t> kept(response, response + std::min(length, kMaxResponseBytes));
  const auto delay = loginGuard_.Delay(address);
  if (delay.count() == 0) {
    AnswerLogin(connection, kept);
    return;
  }
  loginGuard_.SetPending(address, true, Now());
  auto timer = std::make_shared<boost::asio::steady_timer>(io_, delay);
  delayedAnswers_.push_back(timer);
  timer->async_wait([this, alive = alive_, timer, address, kept = std::move(kept),
                     weak = std::weak_ptr<TServerConnection>(connection.shared_from_this())](
                        const boost::system::error_code& error) {
    if (error || !*alive) {
      return;
    }
    std::erase(delayedAnswers_, timer);
    loginGuard_.SetPending(address, false, Now());
    if (const auto waiting = weak.lock(); waiting && !waiting->Closing()) {
      AnswerLogin(*waiting, kept);
    }
  });
}

void TControlServer::AnswerLogin(TServerConnection& connection,
                                 const std::vector<uint8_t>& response) {
  const int32_t result = Authorize(connection, response);
  uint8_t reply[8];
  for (int i = 0; i < 4; ++i) {
    reply[i] = static_cast<uint8_t>(static_cast<uint32_t>(result) >> (8 * i));
    reply[4 + i] = static_cast<uint8_t>(static_cast<uint32_t>(connection.State) >> (8 * i));
  }
  SendMessage(mkLogin, 0, &connection, reply, sizeof reply, 0);
  if (result == lrLoggedIn && OnAuthorized) {
    OnAuthorized(connection);
  }
}

TControlServer::TPasswordState TControlServer::GetPasswordKey(TPasswordKey& key) const {
  // Read afresh for every login, so a password changed meanwhile is in force at once. A file
  // that is there but cannot be read must not let the built-in password in.
  std::string text;
  struct stat status {};
  if (!ReadWholeFile(settingsPath_, text) && ::lstat(settingsPath_.c_str(), &status) == 0) {
    return TPasswordState::Unreadable;
  }
  key = ReadPassword(TIniFile(settingsPath_));
  return TPasswordState::Ready;
}

int32_t TControlServer::Refuse(TServerConnection& connection, const std::string& line) {
  const std::string address = connection.Address().to_string();
  const auto now = Now();
  loginGuard_.Refused(address, now);
  size_t unlogged = 0;
  if (loginGuard_.TakeLine(address, now, unlogged)) {
    if (unlogged > 0) {
      logger_.Log("Control Server: " + std::to_string(unlogged) +
                  " more logins refused or dropped from " + address);
    }
    logger_.Log(line);
  }
  return lrRefused;
}

int32_t TControlServer::Authorize(TServerConnection& connection,
                                  const std::vector<uint8_t>& response) {
  TPasswordKey key{};
  if (GetPasswordKey(key) == TPasswordState::Unreadable) {
    return Refuse(connection, "Control Server: Settings file " + settingsPath_ +
                                  " cannot be read, login refused " + connection.Peer());
  }
  const bool builtIn = key == PasswordKey(build::kDefaultPassword);
  const bool haveKey = key[0] != 0;
  const auto expected = haveKey ? MakeResponse(connection.Challenge, key) : std::nullopt;
  sodium_memzero(key.data(), key.size());
  const bool matches = expected && response.size() >= kTokenLength &&
                       sodium_memcmp(expected->data(), response.data(), kTokenLength) == 0;
  if (!matches) {
    return Refuse(connection, "Control Server: Authorization error " + connection.Peer());
  }
  // Everybody knows the built-in password: it opens the service to this machine only.
  if (builtIn && !IsLoopbackPeer(connection.Address())) {
    return Refuse(connection, "Control Server: Default password refused from remote client " +
                                  connection.Peer() + " (set a password first)");
  }
  if (Authorized != nullptr) {
    const auto& current = static_cast<TServerConnection&>(*Authorized);
    logger_.Log("Control Server: Multiple authorization error " + connection.Peer() +
                " (current authorized client " + current.Peer() + ")");
    return lrAnotherClient;
  }
  const std::string address = connection.Address().to_string();
  if (const size_t unlogged = loginGuard_.Succeeded(address); unlogged > 0) {
    logger_.Log("Control Server: " + std::to_string(unlogged) +
                " more logins refused or dropped from " + address);
  }
  connection.State = csAuthorized;
  Authorized = &connection;
  logger_.Log("Control Server: Authorize successfull " + connection.Peer());
  return lrLoggedIn;
}

}  // namespace korvane
