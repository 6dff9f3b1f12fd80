/*
 * Runs the web board for the engine. Apply compares the web settings with those the board was
 * started with, then stops or starts it. Start parses the address and gets a certificate through
 * Certificate, which makes a self-signed pair when none is named and the default pair is missing.
 * It then starts a TWebBoard that calls back into this object. The board's requests arrive on its
 * thread and OnEngine posts them to the engine's loop, where alive_ guards them. Logins go into
 * logins_, which calls CheckLogin in turn, and waiting_ holds each TWebLogin until it is answered.
 */
#include "webbridge.h"

#include <sodium.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <utility>

#include <boost/asio/ip/address.hpp>
#include <boost/asio/post.hpp>

#include "alarmdesk.h"
#include "clock.h"
#include "controlprotocol.h"
#include "controlserver.h"
#include "global.h"
#include "listenaddress.h"
#include "logger.h"
#include "loginwaiter.h"
#include "peeraddress.h"
#include "serviceoptions.h"
#include "webboard.h"
#include "webcertificate.h"

namespace korvane {

// A login of the web board waiting for its turn in the login queue.
class TWebLogin : public TLoginWaiter {
 public:
  // The key is taken once from the peer address; CheckLogin passes it to the guard's Succeeded,
  // TakeLine and Refused for every verdict.
  TWebLogin(boost::asio::ip::address address, TWebDesk::TRoleAnswer done)
      : Address(address), Done(std::move(done)), key_(PeerKey(address)) {}

  const std::string& Key() const override { return key_; }
  bool IsLocal() const override { return false; }
  bool Closing() const override { return false; }

  const boost::asio::ip::address Address;
  TWebDesk::TRoleAnswer Done;

 private:
  std::string key_;
};

namespace {

// The buffer is zeroed and one byte is held back, so the name stays terminated even when
// gethostname truncates it; on failure the name is empty and the caller leaves it out.
std::string HostName() {
  char name[256] = {};
  return ::gethostname(name, sizeof name - 1) == 0 ? std::string(name) : std::string();
}

}  // namespace

// Only stores the references; the board is started later, by Apply. The queue's callback runs
// CheckLogin for each login it lets through, with the bytes given to Add.
TWebBridge::TWebBridge(boost::asio::io_context& io, TClock& clock, TLogger& logger,
                       TControlServer& server, TAlarmDesk& desk, const TServiceOptions& options,
                       TFiles files)
    : io_(io),
      clock_(clock),
      logger_(logger),
      server_(server),
      desk_(desk),
      options_(options),
      files_(std::move(files)),
      logins_(io, server.LoginGuard(),
              [this](TLoginWaiter& login, const std::vector<uint8_t>& password) {
                // This queue holds web logins only.
                CheckLogin(static_cast<TWebLogin&>(login), password);
              }) {}

// alive_ is cleared first so that handlers still queued on the loop skip their job. Resetting
// board_ here destroys it before logins_ and waiting_, which are declared after it and would
// otherwise go first.
TWebBridge::~TWebBridge() {
  *alive_ = false;
  board_.reset();
}

template <class Job>
void TWebBridge::OnEngine(Job job) {
  // The handler holds its own share of alive_, so the flag stays readable after the bridge is
  // gone; the job runs only if the flag is still true when the loop reaches it.
  boost::asio::post(io_, [alive = alive_, job = std::move(job)]() mutable {
    if (*alive) {
      job();
    }
  });
}

int TWebBridge::LocalPort() const {
  return board_ ? board_->LocalPort() : 0;
}

void TWebBridge::Apply(const TGlobal& global) {
  // The three settings joined by newlines form one key, e.g. WebAddress "A" with no files gives
  // "A\n\n"; an empty WebAddress gives an empty key, meaning no board.
  const std::string wanted =
      global.WebAddress.empty()
          ? std::string()
          : global.WebAddress + "\n" + global.WebCertFile + "\n" + global.WebKeyFile;
  // Returns early only when the settings match and the board's state agrees. A board that failed
  // to start leaves running_ set but board_ null, so the same settings are tried again on the next
  // call.
  if (wanted == running_ && (board_ != nullptr) == !wanted.empty()) {
    return;
  }
  if (board_) {
    board_.reset();
    logger_.Log("Web board: stopped");
  }
  running_ = wanted;
  if (!wanted.empty()) {
    Start(global.WebAddress, global.WebCertFile, global.WebKeyFile);
  }
}

bool TWebBridge::Certificate(const std::string& certFile, const std::string& keyFile,
                             std::string& cert, std::string& key) {
  // Both files are named or neither; one alone is refused rather than paired with a default file.
  if (certFile.empty() != keyFile.empty()) {
    logger_.Log("Web board: not started, WebCertFile and WebKeyFile are named together");
    return false;
  }
  cert = certFile.empty() ? files_.Cert : certFile;
  key = keyFile.empty() ? files_.Key : keyFile;
  std::error_code ignored;
  // A pair is made only when the settings name none and either default file is missing (an error
  // from exists counts as missing); named files are only read, by Fingerprint below.
  if (certFile.empty() &&
      (!std::filesystem::exists(cert, ignored) || !std::filesystem::exists(key, ignored))) {
    std::vector<std::string> hosts = {"127.0.0.1", "::1", "localhost"};
    // The certificate names the loopback addresses and localhost, with the machine's host name
    // first when it can be read.
    if (const std::string host = HostName(); !host.empty()) {
      hosts.insert(hosts.begin(), host);
    }
    std::string error;
    if (!TWebCertificate::MakeSelfSigned(cert, key, hosts, error)) {
      logger_.Log("Web board: not started, no certificate could be made: " + error);
      return false;
    }
    logger_.Log("Web board: self-signed certificate made, " + cert);
  }
  std::string error;
  // A certificate whose fingerprint cannot be read stops the start; the logged fingerprint lets it
  // be compared with what a browser shows.
  const auto fingerprint = TWebCertificate::Fingerprint(cert, error);
  if (!fingerprint) {
    logger_.Log("Web board: not started, " + error);
    return false;
  }
  logger_.Log("Web board: certificate SHA-256 fingerprint " + *fingerprint);
  return true;
}

void TWebBridge::Start(const std::string& address, const std::string& certFile,
                       const std::string& keyFile) {
  std::string error;
  const auto listen = TListenAddress::Parse(address, error);
  if (!listen) {
    logger_.Log("Web board: not started, WebAddress " + error);
    return;
  }
  std::string cert;
  std::string key;
  if (!Certificate(certFile, keyFile, cert, key)) {
    return;
  }
  TWebBoard::TOptions options;
  options.Host = listen->Host;
  options.Port = listen->Port;
  options.CertFile = cert;
  options.KeyFile = key;
  options.SessionLifetime = std::chrono::seconds(options_.WebSessionLifetimeSeconds);
  // Both clocks capture clock_ by reference, which the constructor requires to outlive the bridge;
  // WallNow gives seconds since the epoch as a double.
  options.Now = [&clock = clock_] { return clock.Now(); };
  options.WallNow = [&clock = clock_] {
    return std::chrono::duration<double>(clock.WallNow().time_since_epoch()).count();
  };
  // The board is kept only once it has started; on failure it is destroyed here and board_ stays
  // null, which Apply reads as not running.
  auto board = std::make_unique<TWebBoard>(*this, std::move(options));
  if (!board->Start(error)) {
    logger_.Log("Web board: not started, " + error);
    return;
  }
  board_ = std::move(board);
  const std::string host =
      listen->Host.find(':') != std::string::npos ? "[" + listen->Host + "]" : listen->Host;
  logger_.Log("Web board: listening on https://" + host + ":" +
              std::to_string(board_->LocalPort()) + "/");
  boost::system::error_code ignored;
  // The host is parsed with errors ignored, and whatever that gives decides the network notice.
  if (!IsLoopbackPeer(boost::asio::ip::make_address(listen->Host, ignored))) {
    logger_.Log("Web board: open to the network on " + listen->Host);
  }
}

void TWebBridge::AlarmChanged(const TAlarm& alarm) {
  // Changes are dropped while no board runs; a board gets the whole state when it asks through
  // SendWhole.
  if (board_) {
    board_->Inbox().Put(alarm);
  }
}

void TWebBridge::MutesChanged(const TMuteList& mutes) {
  if (board_) {
    board_->Inbox().PutMutes(mutes);
  }
}

// --- Requests of the board (posted from its thread) ----------------------------------------

void TWebBridge::Login(const std::string& address, std::string password, TRoleAnswer done) {
  // The password is copied to bytes and the string wiped before the address is checked, so it is
  // wiped also when the address does not parse, which answers roNone at once without using the
  // queue.
  OnEngine([this, address, password = std::move(password), done = std::move(done)]() mutable {
    boost::system::error_code error;
    const auto peer = boost::asio::ip::make_address(address, error);
    std::vector<uint8_t> bytes(password.begin(), password.end());
    sodium_memzero(password.data(), password.size());
    if (error) {
      done(roNone);
      return;
    }
    // waiting_ keeps the login alive until CheckLogin answers it; the queue gets the same shared
    // pointer.
    auto login = std::make_shared<TWebLogin>(peer, std::move(done));
    waiting_.insert(login);
    logins_.Add(login, std::move(bytes));
  });
}

void TWebBridge::CheckLogin(TWebLogin& login, const std::vector<uint8_t>& password) {
  // The bytes become a string for CheckPassword, and that copy is wiped right after the check.
  std::string typed(password.begin(), password.end());
  const TLoginCheck::TVerdict verdict =
      server_.LoginCheck().CheckPassword(login.Address, login.Address.to_string(), typed);
  sodium_memzero(typed.data(), typed.size());
  TLoginGuard& guard = server_.LoginGuard();
  if (verdict.Role != roNone) {
    // Success passes the key to the guard's Succeeded; a count above zero is logged as refused
    // logins before the login line.
    if (const size_t unlogged = guard.Succeeded(login.Key()); unlogged > 0) {
      logger_.Log("Web board: " + std::to_string(unlogged) + " more logins refused from " +
                  login.Key());
    }
    logger_.Log(std::string("Web board: ") +
                (verdict.Role == roOperator ? "Operator" : "Administrator") + " logged in " +
                login.Address.to_string());
  } else {
    const auto now = std::chrono::steady_clock::now();
    size_t unlogged = 0;
    // A refusal is logged only when TakeLine allows a line, together with any count it returns;
    // Refused is recorded in every case, after TakeLine and with the same time.
    if (guard.TakeLine(login.Key(), now, unlogged)) {
      if (unlogged > 0) {
        logger_.Log("Web board: " + std::to_string(unlogged) + " more logins refused from " +
                    login.Key());
      }
      logger_.Log(verdict.Refusal);
    }
    guard.Refused(login.Key(), now);
  }
  // The answer is given before the login leaves waiting_; erasing it may destroy the TWebLogin, so
  // login is not used after this.
  login.Done(verdict.Role);
  std::erase_if(waiting_, [&login](const auto& waiting) { return waiting.get() == &login; });
}

void TWebBridge::Acknowledge(int32_t role, const std::string& address, TAlarmAck request,
                             TResultAnswer done) {
  OnEngine([this, role, address, request = std::move(request), done = std::move(done)] {
    done(desk_.Acknowledge(request, TAlarmDesk::WebLoginName(role, address)));
  });
}

void TWebBridge::Mute(int32_t role, const std::string& address, TAlarmMute request,
                      TResultAnswer done) {
  // mutable, so the request can be moved on into the desk.
  OnEngine([this, role, address, request = std::move(request), done = std::move(done)]() mutable {
    done(desk_.Mute(std::move(request), TAlarmDesk::WebLoginName(role, address)));
  });
}

void TWebBridge::SendWhole() {
  OnEngine([this] {
    // The board may have stopped between the post and this run, and then there is nothing to send.
    if (!board_) {
      return;
    }
    // Only open alarms go out, together with the mute list, as one whole state; the reserve uses
    // the desk's open count.
    std::vector<TAlarm> open;
    open.reserve(desk_.Table().OpenCount());
    for (const auto& [id, alarm] : desk_.Table().Alarms()) {
      if (alarm.IsOpen()) {
        open.push_back(alarm);
      }
    }
    board_->Inbox().PutWhole(std::move(open), desk_.Mutes());
  });
}

void TWebBridge::Log(std::string line) {
  // The board's lines reach the logger only on the engine's thread.
  OnEngine([this, line = std::move(line)] { logger_.Log(line); });
}

}  // namespace korvane
