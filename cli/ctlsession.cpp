/*
 * Drives one korvanectl connection synchronously on top of the callback-based TControlClient. The
 * constructor routes each client callback into session state; HandleData folds incoming records
 * into rule, alarm, mute, box, capture and result fields. Each request sends one data code, then
 * blocks in WaitFor, a nested Qt event loop that every callback ends through Wake. It waits until
 * a flag or counter shows the answer, the time runs out or the connection goes. Open must succeed
 * first; Login and RequestWarnings rely on the service answering requests in order.
 */
#include "ctlsession.h"

#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cstring>

#include "controlclient.h"
#include "controlprotocol.h"
#include "ctloptions.h"
#include "passwd.h"
#include "passwordbox.h"

namespace korvane {

TCtlSession::TCtlSession(std::string address, int port, std::string socketPath, int timeoutMs)
    : client_(std::make_unique<TControlClient>()), timeoutMs_(timeoutMs) {
  client_->SetAddress(QString::fromStdString(address));
  client_->SetPort(port);
  client_->SetSocketPath(QString::fromStdString(socketPath));
  client_->OnLog = [this](const std::string& text) { HandleLog(text); };
  client_->OnIdentified = [this](const std::string& challenge) {
    identified_ = true;
    // The first three bytes of the decoded challenge become the dotted version, so bytes 2, 1, 0
    // give "2.1.0". A challenge that does not decode leaves version_ as it was, but still counts
    // as identified.
    if (const auto bytes = DecodeToken(challenge)) {
      version_ = std::to_string((*bytes)[0]) + "." + std::to_string((*bytes)[1]) + "." +
                 std::to_string((*bytes)[2]);
    }
    Wake();
  };
  client_->OnError = [this] {
    failed_ = true;
    Wake();
  };
  client_->OnDisconnect = [this] {
    lost_ = true;
    Wake();
  };
  client_->OnAuthResult = [this](int32_t result, int32_t state) {
    loginResult_ = result;
    // Any result other than lrLoggedIn leaves no role. A login in the operator state is the
    // operator; any other state is the administrator.
    role_ = result != lrLoggedIn ? roNone : state == csOperator ? roOperator : roAdministrator;
    Wake();
  };
  // Every record wakes the current wait, even one HandleData ignores, so the wait re-checks its
  // condition after each record.
  client_->OnData = [this](int32_t code, int32_t value, const uint8_t* body, size_t length) {
    HandleData(code, value, body, length);
    Wake();
  };
}

TCtlSession::~TCtlSession() = default;

std::string TCtlSession::Peer() const {
  return client_->Target().Text();
}

bool TCtlSession::Connected() const {
  return client_->IsConnected();
}

void TCtlSession::Wake() {
  // Outside WaitFor, wake_ is empty and callbacks only record state.
  if (wake_) {
    wake_();
  }
}

void TCtlSession::HandleLog(const std::string& text) {
  // The control client logs its own events through the same hook as the service's lines;
  // korvanectl reports those in its own words, so they are not service log lines.
  const std::string peer = Peer();
  // The messages dropped below are matched exactly against the current peer text, so they are
  // recognised only for the target this session connects to.
  static const std::string kOwn = "Control Client: ";
  if (text.rfind(kOwn, 0) == 0) {
    const std::string rest = text.substr(kOwn.size());
    if (rest == "Connecting... " + peer || rest == "Connect successfull " + peer ||
        rest == "Disconnect " + peer || rest == "Connect error " + peer ||
        rest == "Connect exception" || rest == "Autorization hash failed" ||
        rest.rfind("Detected server version ", 0) == 0) {
      return;
    }
    // Not passed on as a log line: it ends Open's wait as a failed identification.
    if (rest == "Server identification failed") {
      identificationFailed_ = true;
      Wake();
      return;
    }
  }
  // Every other line, including a client message not matched above, is kept and passed to
  // OnLogLine.
  logLines_.push_back(text);
  if (OnLogLine) {
    OnLogLine(text);
  }
  Wake();  // some waits end on a log line
}

void TCtlSession::HandleData(int32_t code, int32_t value, const uint8_t* body, size_t length) {
  const int size = static_cast<int>(length);
  switch (code) {
    case dcRequestResult:
      // The text ends at its zero byte; a body without one is taken whole.
      results_.push_back({value, std::string(reinterpret_cast<const char*>(body),
                                             std::find(body, body + length, 0) - body)});
      break;
    case dcRuleAdd: {
      int result = -1;
      // A rule whose bytes do not parse (result not above zero) is dropped, and added_ lists only
      // IDs that parsed. The ID comes from the record's value, not from the body.
      auto rule = std::make_unique<TRule>(nullptr, body, size, result);
      if (result > 0) {
        rule->ID = value;
        rules_.push_back(std::move(rule));
        added_.push_back(value);
      }
      break;
    }
    case dcRuleChange: {
      int result = -1;
      auto rule = std::make_unique<TRule>(nullptr, body, size, result);
      // A change for an ID not held is dropped even if it parses. A held rule is replaced, which
      // destroys the old one, so a pointer FindRule gave for it becomes invalid.
      const auto found = std::find_if(rules_.begin(), rules_.end(),
                                      [value](const auto& r) { return r->ID == value; });
      if (result > 0 && found != rules_.end()) {
        rule->ID = value;
        *found = std::move(rule);
        changed_.push_back(value);
      }
      break;
    }
    case dcRuleRemove:
      // The rule's live value goes with it; removed_ records the ID even when no such rule was
      // held.
      std::erase_if(rules_, [value](const auto& r) { return r->ID == value; });
      values_.erase(value);
      removed_.push_back(value);
      break;
    case dcSyncState:
      // Only the low byte carries the sync state. Once it reads anything other than syncing,
      // synced_ stays true for the rest of the session.
      if ((value & 0xFF) != csSyncing) {
        synced_ = true;
      }
      break;
    case dcGlobal: {
      TGlobal global;
      if (global.ReadBinary(body, size) > 0) {
        global_ = global;
        // RequestGlobal relies on this count, not on the settings, to see that a new answer
        // arrived. Settings that do not read neither replace global_ nor count.
        ++globalCount_;
      }
      break;
    }
    case dcTest: {
      int result = -1;
      TTestRespData answer(body, size, result);
      if (result > 0) {
        testAnswers_.push_back(answer);
      }
      break;
    }
    case dcRuleValue: {
      TValueData data;
      if (data.ReadBinary(body, size) > 0) {
        values_[value] = data;
      }
      break;
    }
    case dcOperatorPassword:
      operatorPasswordResult_ = value;
      break;
    case dcWarnings: {
      std::vector<std::string> warnings;
      const auto* text = reinterpret_cast<const char*>(body);
      // The body is zero-separated texts. For example, "a\0bc\0" (length 5) gives "a", then "bc"
      // at offset 2, then at reaches 5 and the loop stops. A last text without a zero is taken to
      // the end of the body, and "a\0\0" gives "a" and "".
      for (size_t at = 0; at < length;) {
        const std::string warning(text + at, ::strnlen(text + at, length - at));
        warnings.push_back(warning);
        at += warning.size() + 1;
      }
      warnings_ = std::move(warnings);
      // The count comes from the record's value, apart from the number of texts read.
      warningCount_ = value;
      break;
    }
    case dcEvent: {
      // Events are not stored: only OnEvent sees them, and only when they read.
      TRuleData event(0, 0);
      if (event.ReadBinary(body, size) > 0 && OnEvent) {
        OnEvent(value, event);
      }
      break;
    }
    case dcAlarmList:
      // Starts a new list: the table is emptied and refilled from dcAlarmListed records until
      // dcAlarmListEnd arrives.
      alarms_.clear();
      break;
    case dcAlarmListed:
    case dcAlarmChanged: {
      TAlarm alarm;
      if (alarm.ReadBinary(body, size) <= 0) {
        break;
      }
      // Only a pushed change can remove an alarm; a listed record is stored whatever its
      // transition. Pushed changes update the same table between lists.
      if (alarm.Transition == alRemoved && code == dcAlarmChanged) {
        alarms_.erase(alarm.ID);
      } else {
        alarms_[alarm.ID] = alarm;
      }
      if (code == dcAlarmChanged && OnAlarmChanged) {
        OnAlarmChanged(alarm);
      }
      break;
    }
    case dcAlarmListEnd:
      // RequestAlarms waits for this counter to grow.
      ++alarmLists_;
      break;
    case dcMuteList: {
      TMuteList list;
      if (list.ReadBinary(body, size) > 0) {
        mutes_ = list;
        ++muteLists_;
      }
      break;
    }
    case dcCapture:
      // The value is the total size; a negative value means refused, with the reason as text in
      // the body. capture_ is emptied so that the new transfer starts at offset 0.
      captureSize_ = value;
      capture_.clear();
      captureRefusal_.assign(reinterpret_cast<const char*>(body),
                             std::find(body, body + length, 0) - body);
      break;
    case dcCaptureData:
      // In order; a piece that does not follow on is from a transfer asked for before.
      if (captureSize_ && value >= 0 && static_cast<size_t>(value) == capture_.size()) {
        // For example, with a size of 1000, a piece at offset 0 of 400 bytes and one at 400 of 600
        // bytes complete it. A repeated piece at 0 after that is ignored.
        capture_.append(reinterpret_cast<const char*>(body), length);
      }
      break;
    case dcBoxList:
      boxes_.clear();
      // RequestBoxes is done once as many boxes are held as this announced count.
      boxesExpected_ = value;
      break;
    case dcBoxListed: {
      TTrapBox box;
      if (box.ReadBinary(body, size) > 0) {
        boxes_.push_back(box);
      }
      break;
    }
    case dcAlarmResult: {
      TAlarmResult result;
      if (result.ReadBinary(body, size) > 0) {
        // Keyed by the request tag carried in the value, which AlarmRequest waits for.
        alarmResults_[value] = result;
      }
      break;
    }
    default:
      break;
  }
}

bool TCtlSession::WaitFor(const std::function<bool()>& done, int timeoutMs) {
  // A negative limit means the session's default; zero means no time limit.
  const int limit = timeoutMs < 0 ? timeoutMs_ : timeoutMs;
  QEventLoop loop;
  QTimer timer;
  bool timedOut = false;
  timer.setSingleShot(true);
  QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
    timedOut = true;
    loop.quit();
  });
  if (limit > 0) {
    timer.start(limit);
  }
  // wake_ ends this loop only while waiting. It is cleared before the loop is destroyed, so a
  // callback after the return never reaches it.
  wake_ = [&loop] { loop.quit(); };
  // Each exec runs until a callback wakes it or the timer fires, then the conditions are checked
  // again. An error while the client is still connected keeps the wait going.
  while (!done() && !timedOut && !lost_ && !(failed_ && !Connected())) {
    loop.exec();
  }
  wake_ = nullptr;
  // Returns the condition, not whether time ran out: a condition met by the last record before the
  // deadline still succeeds.
  return done();
}

void TCtlSession::RunUntilDisconnected() {
  // The condition never holds and there is no time limit, so only a lost connection, or a failure
  // once disconnected, ends the wait.
  WaitFor([] { return false; }, 0);
}

bool TCtlSession::Listen(int ms) {
  // A limit of zero or less returns at once. Otherwise callbacks run for ms milliseconds, and the
  // result says whether the connection is still there.
  if (ms > 0) {
    WaitFor([] { return false; }, ms);
  }
  return !lost_;
}

int TCtlSession::SendData(int32_t dataCode, int32_t value, const std::vector<uint8_t>& body) {
  // A negative result means the record was not sent, as every caller checks.
  return client_->SendData(dataCode, value, nullptr, body.data(), body.size());
}

int TCtlSession::Open() {
  client_->Connect();
  // Either flag ends the wait, but only identified_ is success. A timeout leaves both false and
  // gives the "no answer" text below.
  const bool ok = WaitFor([this] { return identified_ || identificationFailed_; });
  if (ok && identified_) {
    return ceOk;
  }
  if (identificationFailed_) {
    error_ = Peer() + " is not a Korvane service (its greeting failed the check)";
  } else if (failed_ || lost_) {
    error_ = "cannot connect to the Korvane service at " + Peer() + " (is it running?)";
  } else {
    error_ = "no answer from the Korvane service at " + Peer() + " in time";
  }
  client_->Disconnect();
  return ceUnreachable;
}

int TCtlSession::Sync() {
  if (WaitFor([this] { return synced_; })) {
    return ceOk;
  }
  error_ =
      lost_ ? "the connection to the service was lost" : "the rule list did not arrive in time";
  return ceUnreachable;
}

int TCtlSession::Login(const std::string& password) {
  // Reset so that an answer from an earlier login cannot end this wait.
  loginResult_.reset();
  if (!client_->Login(password)) {
    error_ = "the login could not be sent";
    return ceUnreachable;
  }
  if (!WaitFor([this] { return loginResult_.has_value(); })) {
    error_ = lost_ ? "the connection to the service was lost" : "no answer to the login in time";
    return ceUnreachable;
  }
  // lrRefused maps to exit 4. Any other result that is not logged in maps to exit 5.
  if (*loginResult_ == lrRefused) {
    error_ = "login refused: wrong password";
    return ceLoginRefused;
  }
  if (*loginResult_ != lrLoggedIn) {
    error_ = "login refused: another client is already logged in";
    return ceAnotherClient;
  }
  // The service answers in order: once the settings asked for now are here, the records
  // it resends to a client that has just logged in (passwords included) are here too.
  if (!RequestGlobal()) {
    error_ = "the connection to the service was lost";
    return ceUnreachable;
  }
  return ceOk;
}

int TCtlSession::SetOperatorPassword(const std::string& administratorPassword,
                                     const std::string& password) {
  operatorPasswordResult_.reset();
  // Both passwords pass through PasswordKey. The new one is sealed with the administrator's key
  // and the current challenge, so neither password goes into the body as typed.
  const std::vector<uint8_t> sealed =
      SealPassword(PasswordKey(administratorPassword), client_->Challenge(), PasswordKey(password));
  if (SendData(dcOperatorPassword, 0, sealed) < 0 ||
      !WaitFor([this] { return operatorPasswordResult_.has_value(); })) {
    error_ = lost_ ? "the connection to the service was lost"
                   : "the service did not answer the operator password";
    // A lost connection gives exit 3; a missing answer on a live connection gives exit 1.
    return lost_ ? ceUnreachable : ceFailed;
  }
  // Only an answer of 0 means the service stored the password.
  if (*operatorPasswordResult_ != 0) {
    error_ = "the service did not store the operator password (its log says why)";
    return ceFailed;
  }
  return ceOk;
}

std::optional<std::vector<std::string>> TCtlSession::RequestWarnings() {
  warnings_.reset();
  // Answers come in order: once the settings asked for after the warnings are here, a
  // service that knows warnings has sent them.
  if (SendData(dcWarnings, 0, {}) < 0 || !RequestGlobal()) {
    return std::nullopt;
  }
  // Stays nullopt when the settings answer arrived without a warnings record before it.
  return warnings_;
}

bool TCtlSession::RequestGlobal() {
  // The answer counts only once the counter grows past its value at the time of sending.
  const int before = globalCount_;
  if (SendData(dcGlobal, 0, {}) < 0) {
    return false;
  }
  return WaitFor([this, before] { return globalCount_ > before; });
}

bool TCtlSession::RequestAlarms() {
  const int before = alarmLists_;
  if (SendData(dcAlarmList, 0, {}) < 0) {
    return false;
  }
  return WaitFor([this, before] { return alarmLists_ > before; });
}

bool TCtlSession::RequestMutes() {
  const int before = muteLists_;
  if (SendData(dcMuteList, 0, {}) < 0) {
    return false;
  }
  return WaitFor([this, before] { return muteLists_ > before; });
}

bool TCtlSession::RequestBoxes() {
  // Reset so that a count announced for an earlier request cannot satisfy this wait.
  boxesExpected_.reset();
  if (SendData(dcBoxList, 0, {}) < 0) {
    return false;
  }
  return WaitFor(
      [this] { return boxesExpected_ && boxes_.size() >= static_cast<size_t>(*boxesExpected_); });
}

std::optional<TAlarmResult> TCtlSession::AlarmRequest(int32_t dataCode, const TPersist& record) {
  // Tags increase within the session, so each request finds its own answer. An empty record body
  // sends nothing and gives nullopt.
  const int32_t tag = nextTag_++;
  const std::vector<uint8_t> body = record.Bytes();
  if (body.empty() || SendData(dataCode, tag, body) < 0 ||
      !WaitFor([this, tag] { return alarmResults_.count(tag) != 0; })) {
    return std::nullopt;
  }
  return alarmResults_.at(tag);
}

std::optional<std::string> TCtlSession::RequestCapture() {
  captureSize_.reset();
  capture_.clear();
  if (SendData(dcCapture, 0, {}) < 0) {
    error_ = "the request could not be sent";
    return std::nullopt;
  }
  const auto complete = [this] {
    // Complete once the size is known and is either negative (refused) or covered by the bytes
    // held.
    return captureSize_ &&
           (*captureSize_ < 0 || capture_.size() >= static_cast<size_t>(*captureSize_));
  };
  // The time limit holds for each wait for more: a long capture may take longer in all.
  for (size_t had = 0; !complete();) {
    // Each wait ends on completion or on any new bytes. For example, with a 10 s limit, pieces 3 s
    // apart over 15 s still succeed, because no single wait reaches 10 s.
    if (!WaitFor([&] { return complete() || capture_.size() > had; })) {
      error_ = lost_          ? "the connection to the service was lost"
               : captureSize_ ? "the capture stopped coming before its end"
                              : "no answer to the capture request in time";
      return std::nullopt;
    }
    had = capture_.size();
  }
  if (*captureSize_ < 0) {
    // A refusal returns the service's reason text as the error.
    error_ = captureRefusal_;
    return std::nullopt;
  }
  return capture_;
}

TRule* TCtlSession::FindRule(int32_t id) const {
  const auto found =
      std::find_if(rules_.begin(), rules_.end(), [id](const auto& r) { return r->ID == id; });
  // The rule stays owned by the session; the pointer becomes invalid when that rule is changed or
  // removed.
  return found != rules_.end() ? found->get() : nullptr;
}

TValueData TCtlSession::Value(int32_t id) const {
  const auto found = values_.find(id);
  // A default TValueData when no value record has arrived for the ID, or after the rule was
  // removed.
  return found != values_.end() ? found->second : TValueData();
}

}  // namespace korvane
