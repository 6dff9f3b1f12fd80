/*
 * Runs the control channel. A TCP acceptor and a local-socket acceptor feed TServerConnection
 * objects into connections_, each started with a read handler and a close handler that removes it
 * from the list. Every new connection gets a challenge. Login responses pass through loginQueue_
 * to CheckLogin, which grants the administrator or operator role or refuses under loginGuard_'s
 * limits. Data messages are checked against kPermissions before they reach OnData. A one-second
 * tick closes idle network peers that have not logged in and logs the counts of refusals and
 * dropped texts. Every send re-checks the total queued bytes against the budget.
 */
#include "controlserver.h"

#include <unistd.h>

#include <algorithm>
#include <utility>

#include "buildsettings.h"
#include "controlsocket.h"
#include "controltext.h"
#include "inifile.h"
#include "localsocket.h"
#include "logger.h"
#include "messageview.h"
#include "passwd.h"
#include "paths.h"
#include "serverconnection.h"

namespace korvane {
namespace {

// Who may send what: the one table of the data codes that need a login, and which. A code
// that is not listed needs none (it reads, or it is not handled).
struct TPermission {
  int32_t DataCode;
  int32_t Role;
};
// HandleMessage compares with <: a code passes when the connection's Role is not below the role
// listed here.
constexpr TPermission kPermissions[] = {
    {dcRuleAdd, roAdministrator},    {dcRuleChange, roAdministrator},
    {dcRuleRemove, roAdministrator}, {dcGlobalSet, roAdministrator},
    {dcTest, roAdministrator},       {dcOperatorPassword, roAdministrator},
    {dcAlarmAck, roOperator},        {dcAlarmClear, roOperator},
    {dcAlarmMute, roOperator},       {dcAlarmUnmute, roOperator},
};

// A login response is 12 characters; anything longer is cut before it is kept.
constexpr size_t kMaxResponseBytes = 64;

std::chrono::steady_clock::time_point Now() {
  return std::chrono::steady_clock::now();
}

}  // namespace

int32_t TControlServer::RequiredRole(int32_t dataCode) {
  const auto found = std::find_if(std::begin(kPermissions), std::end(kPermissions),
                                  [dataCode](const auto& row) { return row.DataCode == dataCode; });
  // Unlisted codes give roNone, the role every connection starts with, so they pass unchecked.
  return found != std::end(kPermissions) ? found->Role : roNone;
}

TControlServer::TControlServer(boost::asio::io_context& io, std::string settingsPath,
                               TLogger& logger)
    : io_(io),
      settingsPath_(std::move(settingsPath)),
      logger_(logger),
      acceptor_(io),
      localAcceptor_(io),
      loginQueue_(io, loginGuard_,
                  [this](TLoginWaiter& connection, const std::vector<uint8_t>& response) {
                    // This queue holds control connections only.
                    CheckLogin(static_cast<TServerConnection&>(connection), response);
                  }),
      tickTimer_(io) {}

TControlServer::~TControlServer() {
  *alive_ = false;
  boost::system::error_code ignored;
  acceptor_.close(ignored);
  if (localAcceptor_.is_open()) {
    localAcceptor_.close(ignored);
    ::unlink(localPath_.c_str());
  }
  tickTimer_.cancel();
  for (const auto& connection : connections_) {
    connection->Detach();
  }
}

bool TControlServer::Start() {
  logger_.Log("Loading INI file... " + settingsPath_);
  const TIniFile settings(settingsPath_);
  options_ = TServiceOptions::Read(settings);
  // The tick starts even when neither listener opens.
  ArmTickTimer();
  const bool network =
      Listen(options_.ControlAddress, settings.ReadInteger("GENERAL", "ControlPort", kDefaultPort));
  const std::string socketPath = options_.ControlSocket.empty()
                                     ? DefaultServiceSocketPath(DirectoryOf(settingsPath_))
                                     : options_.ControlSocket;
  const bool local = ListenLocal(socketPath);
  // Both listeners are tried even when the first one fails, and success needs both.
  return network && local;
}

bool TControlServer::Listen(const std::string& address, int port) {
  logger_.Log("Control Server: Traying listen on port... " + std::to_string(port), true);
  boost::system::error_code error;
  // An invalid address is only logged here. error stays set, so every step below is skipped and
  // the failure is logged with the port.
  const auto listenAddress = boost::asio::ip::make_address(address, error);
  if (error) {
    logger_.Log("Control Server: Invalid ControlAddress " + address);
  }
  if (port < 0 || port > 65535) {
    // A port outside 0..65535 would wrap in uint16_t, so it fails as invalid_argument instead.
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
    logger_.Log("Control Server: Error listen on port " + std::to_string(port) + " (" +
                error.message() + ")");
    return false;
  }
  // The port is read back from the socket: when 0 was asked for, this shows the port the system
  // picked.
  logger_.Log("Control Server: Listen on port " + std::to_string(LocalPort()));
  if (!listenAddress.is_loopback()) {
    logger_.Log("Control Server: Control port open to the network on " + address);
  }
  Accept();
  return true;
}

bool TControlServer::ListenLocal(const std::string& path) {
  if (std::string why; !OpenLocalSocket(localAcceptor_, path, why)) {
    logger_.Log("Control Server: Error listen on local socket " + path + " (" + why + ")");
    return false;
  }
  localPath_ = path;
  logger_.Log("Control Server: Listen on local socket " + path);
  AcceptLocal();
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
    // operation_aborted comes from closing the acceptor, and a false *alive means the server is
    // gone; both end the loop without touching any member.
    if (!*alive || error == boost::asio::error::operation_aborted) {
      return;
    }
    if (!error) {
      ClientConnect(std::make_shared<TServerConnection>(std::move(socket)));
    }
    // Errors such as running out of descriptors must not stop the listener for good.
    Accept();
  });
}

void TControlServer::AcceptLocal() {
  localAcceptor_.async_accept(
      [this, alive = alive_](const boost::system::error_code& error,
                             boost::asio::local::stream_protocol::socket socket) {
        if (!*alive || error == boost::asio::error::operation_aborted) {
          return;
        }
        if (!error) {
          ClientConnect(std::make_shared<TServerConnection>(std::move(socket)));
        }
        AcceptLocal();
      });
}

bool TControlServer::MakeRoom(const TServerConnection& newcomer) {
  // Connections already closing still sit in the list until their close handler runs, so they are
  // not counted as open.
  const auto open = [](const auto& c) { return !c->Closing(); };
  const auto samePeer = std::count_if(connections_.begin(), connections_.end(), [&](const auto& c) {
    return open(c) && c->Key() == newcomer.Key();
  });
  // samePeer counts the open connections with the newcomer's key. With a limit of 4 and 4 open,
  // the newcomer is refused and counted for the tick's log line.
  if (samePeer >= options_.PeerConnectionLimit) {
    ++refusedConnections_[newcomer.Key()];
    return false;
  }
  // The list size counts closing connections too.
  if (connections_.size() < kMaxConnections) {
    return true;
  }
  // The oldest connection that has not logged in goes; TCP peers before local users, who
  // are known by name.
  TServerConnection* oldest = nullptr;
  // connections_ is in acceptance order, so the first match is the oldest. Network peers are
  // searched before local ones.
  for (const bool local : {false, true}) {
    for (const auto& c : connections_) {
      if (open(c) && c->Role == roNone && c->IsLocal() == local) {
        oldest = c.get();
        break;
      }
    }
    if (oldest != nullptr) {
      break;
    }
  }
  if (oldest == nullptr) {
    // Every open place holds a logged-in client, so the refusal is counted under "all".
    ++refusedConnections_["all"];
    return false;
  }
  // The closed connection leaves connections_ through ClientDisconnect, not here.
  oldest->Close();
  logger_.Log("Control Server: Too many clients, closed the oldest " + oldest->Peer(), true);
  return true;
}

void TControlServer::ClientConnect(std::shared_ptr<TServerConnection> connection) {
  // A refused connection is closed before it is listed or started, so it gets no challenge.
  if (!MakeRoom(*connection)) {
    connection->Close();
    return;
  }
  connections_.push_back(connection);
  connection->State = csConnected;
  connection->ClientType = 0;
  connection->Role = roNone;
  // The challenge is stored on the connection before the mkChallenge message below sends it.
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
  // Authorized is cleared so that no later send or budget check refers to this connection.
  if (Authorized == &connection) {
    Authorized = nullptr;
  }
  const std::string peer = connection.Peer();
  // Erasing drops the list's shared_ptr, which may be the last one; the peer's name was copied out
  // before.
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
  // With no connection the method returns 0 without sending.
  if (connections_.empty()) {
    return 0;
  }
  // The text is sent with its NUL to every connection, since the target is null.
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
      // result is the last non-negative written count. It stays -1 when there were no connections
      // or every write failed.
      if (written >= 0) {
        result = written;
      }
    }
  }
  // The budget is checked after every send, targeted or broadcast.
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
  // For example, with a budget of 1,000,000 and queues of 700,000, 400,000 and 50,000 bytes, none
  // of them the administrator's, the 700,000 one is closed and 450,000 remain, under the budget.
  while (queued > budget) {
    TServerConnection* slowest = nullptr;
    for (const auto& connection : connections_) {
      if (!connection->Closing() && connection.get() != Authorized &&
          (slowest == nullptr || connection->QueuedBytes() > slowest->QueuedBytes())) {
        slowest = connection.get();
      }
    }
    // slowest is null when every open connection is the administrator's.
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

void TControlServer::ArmTickTimer() {
  tickTimer_.expires_after(std::chrono::seconds(1));
  tickTimer_.async_wait([this, alive = alive_](const boost::system::error_code& error) {
    // Any error, the destructor's cancel included, stops the tick for good.
    if (error || !*alive) {
      return;
    }
    Tick();
    ArmTickTimer();
  });
}

void TControlServer::Tick() {
  // A connection from the network that has not logged in holds a place for a while only;
  // local users are known by name and limited per user instead.
  const auto limit = std::chrono::seconds(options_.IdleTimeoutSeconds);
  const auto now = Now();
  // The loop runs over a copy, as closing a connection may change the list.
  const auto connections = connections_;
  for (const auto& connection : connections) {
    // AcceptedAt counts from acceptance, not from the last message. A network peer that talks but
    // never logs in is still closed after IdleTimeoutSeconds.
    if (!connection->Closing() && connection->Role == roNone && !connection->IsLocal() &&
        now - connection->AcceptedAt() >= limit) {
      connection->Close();
      logger_.Log("Control Server: Idle client closed " + connection->Peer(), true);
    }
  }
  // exchange empties the counts, so each line covers the refusals since the last tick.
  for (const auto& [key, count] : std::exchange(refusedConnections_, {})) {
    logger_.Log("Control Server: " + std::to_string(count) + " clients refused from " + key +
                (key == "all" ? ", every place taken by logged-in clients"
                              : ", over its limit of " +
                                    std::to_string(options_.PeerConnectionLimit) + " connections"));
  }
  if (const size_t dropped = textBudget_.DroppedToReport(now); dropped > 0) {
    logger_.Log("Control Server: " + std::to_string(dropped) + " texts over the limit dropped");
  }
}

void TControlServer::RelayText(TServerConnection& connection, const TMessageView& view) {
  // The administrator's texts always pass; other texts are limited per peer key and size by
  // textBudget_.
  if (&connection != Authorized && !textBudget_.Allow(connection.Key(), view.BodyLength, Now())) {
    return;
  }
  // Texts from a peer reach every program's log window and korvanectl's terminal.
  SendText(EscapeControls(view.BodyText()));
}

void TControlServer::HandleMessage(const uint8_t* message, size_t length,
                                   TConnData& connectionData) {
  auto& connection = static_cast<TServerConnection&>(connectionData);
  TMessageView view;
  // Messages still arriving on a closing connection are dropped as well.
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
      if (connection.Role < RequiredRole(view.DataCode)) {
        break;  // dropped without a reply
      }
      // The operator password is handled here rather than through OnData, after the role check
      // above.
      if (view.DataCode == dcOperatorPassword) {
        SetOperatorPassword(connection, view.Body, view.BodyLength);
      } else if (OnData) {
        OnData(view.DataCode, view.Value, connection, view.Body, view.BodyLength);
      }
      break;
    case mkClientType:
      // An empty body keeps the earlier ClientType, but OnData is still told through
      // dcClientAnnounced.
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
  // Once kMaxWaitingLogins responses wait unanswered, a further login closes the connection
  // instead of being queued.
  if (connection.WaitingLogins.size() >= kMaxWaitingLogins) {
    connection.Close();
    logger_.Log("Control Server: Too many logins waiting for their answer, client closed " +
                connection.Peer());
    return;
  }
  // shared_from_this keeps the connection alive while its login waits. The response is copied and
  // cut to kMaxResponseBytes, so a 12-character one passes whole.
  loginQueue_.Add(connection.shared_from_this(),
                  std::vector<uint8_t>(response, response + std::min(length, kMaxResponseBytes)));
}

void TControlServer::CheckLogin(TServerConnection& connection,
                                const std::vector<uint8_t>& response) {
  const TLoginCheck::TVerdict verdict = loginCheck_.Check(connection, response);
  // Any role other than roNone is a granted check, yet Grant may still answer lrAnotherClient.
  if (verdict.Role != roNone) {
    AnswerLogin(connection, Grant(connection, verdict.Role));
    return;
  }
  Refuse(connection, verdict.Refusal);
  AnswerLogin(connection, lrRefused);
}

void TControlServer::AnswerLogin(TServerConnection& connection, int32_t result) {
  // An operator is reported as csOperator, because Grant leaves its State unchanged.
  const int32_t state = connection.Role == roOperator ? csOperator : connection.State;
  uint8_t reply[8];
  for (int i = 0; i < 4; ++i) {
    // Both numbers go little-endian, byte by byte: a value of 1 gives the bytes 01 00 00 00.
    reply[i] = static_cast<uint8_t>(static_cast<uint32_t>(result) >> (8 * i));
    reply[4 + i] = static_cast<uint8_t>(static_cast<uint32_t>(state) >> (8 * i));
  }
  SendMessage(mkLogin, 0, &connection, reply, sizeof reply, 0);
  // OnAuthorized follows the reply, for operators as well as the administrator.
  if (result == lrLoggedIn && OnAuthorized) {
    OnAuthorized(connection);
  }
}

int32_t TControlServer::Grant(TServerConnection& connection, int32_t role) {
  // An operator's connection may go on as administrator; nothing else logs in twice.
  const bool again = connection.Role == roAdministrator || connection.Role == role;
  // Only one administrator at a time: another administrator login is refused while Authorized is
  // set.
  if (again || (role == roAdministrator && Authorized != nullptr)) {
    const std::string current =
        Authorized != nullptr && (role == roAdministrator || connection.Role == roAdministrator)
            ? "current authorized client " +
                  static_cast<const TServerConnection&>(*Authorized).Peer()
            : "already logged in as operator";
    logger_.Log("Control Server: Multiple authorization error " + connection.Peer() + " (" +
                current + ")");
    return lrAnotherClient;
  }
  // Succeeded returns how many refusals from this key were not yet logged, and they are reported
  // now.
  if (const size_t unlogged = loginGuard_.Succeeded(connection.Key()); unlogged > 0) {
    logger_.Log("Control Server: " + std::to_string(unlogged) + " more logins refused from " +
                connection.Key());
  }
  connection.Role = role;
  if (role == roAdministrator) {
    connection.State = csAuthorized;
    Authorized = &connection;
    logger_.Log("Control Server: Authorize successfull " + connection.Peer());
  } else {
    logger_.Log("Control Server: Operator logged in " + connection.Peer());
  }
  return lrLoggedIn;
}

void TControlServer::Refuse(TServerConnection& connection, const std::string& line) {
  const auto now = Now();
  size_t unlogged = 0;
  // TakeLine decides whether this refusal may be logged now. Refusals held back are reported as a
  // count with the next line that is logged.
  if (loginGuard_.TakeLine(connection.Key(), now, unlogged)) {
    if (unlogged > 0) {
      logger_.Log("Control Server: " + std::to_string(unlogged) + " more logins refused from " +
                  connection.Key());
    }
    logger_.Log(line);
  }
  // Every refusal is recorded with the guard, whether or not it was logged.
  loginGuard_.Refused(connection.Key(), now);
}

void TControlServer::SetOperatorPassword(TServerConnection& connection, const uint8_t* body,
                                         size_t length) {
  using TChange = TLoginCheck::TOperatorChange;
  const TChange outcome =
      loginCheck_.SetOperatorPassword(connection, std::span<const uint8_t>(body, length));
  switch (outcome) {
    case TChange::Stored:
      logger_.Log("Control Server: Operator password set by " + connection.Peer());
      break;
    case TChange::Removed:
      logger_.Log("Control Server: Operator password removed by " + connection.Peer());
      break;
    case TChange::SameAsAdministrator:
      logger_.Log(
          "Control Server: Operator password not set: it must differ from the "
          "administrator's");
      break;
    case TChange::NotOpened:
      logger_.Log("Control Server: Operator password not set: the request did not open");
      break;
    case TChange::WriteFailed:
      logger_.Log("Control Server: Operator password not set: could not write to INI file " +
                  settingsPath_);
      break;
  }
  const bool done = outcome == TChange::Stored || outcome == TChange::Removed;
  // The answer has no body: value 0 for a stored or removed password, -1 for any other outcome.
  SendData(dcOperatorPassword, done ? 0 : -1, &connection, nullptr, 0);
}

}  // namespace korvane
