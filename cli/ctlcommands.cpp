/*
 * TCtlCommands carries out each korvanectl command once the command line has been parsed into
 * TCtlOptions. Run looks the command up in the TCtlCommand table, checks its argument count and
 * its login, and then calls the matching member. Most members call Open, which creates a single
 * TCtlSession on first use (client settings overridden by the command-line address, port and
 * socket), reads the password, loads the rule list when it is needed and logs in. Commands that
 * change something first record the sizes of the session's result and announcement lists, send
 * their request, and then wait for those lists to grow, so that only answers to this request
 * count. Normal output goes to out_, and each error goes through Fail to err_, whose return value
 * becomes the exit code.
 */
#include "ctlcommands.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <charconv>
#include <fstream>
#include <iostream>
#include <limits>

#include "alarmack.h"
#include "alarmids.h"
#include "alarmmute.h"
#include "atomicfile.h"
#include "clientsettings.h"
#include "controlprotocol.h"
#include "ctlcommand.h"
#include "ctlformat.h"
#include "ctlhelp.h"
#include "ctlsession.h"
#include "global.h"
#include "globalfield.h"
#include "outaction.h"
#include "passwordsource.h"
#include "pcapreader.h"
#include "recordtypes.h"
#include "replayformat.h"
#include "replaysettings.h"
#include "ruletext.h"
#include "rulexml.h"
#include "testdata.h"

namespace korvane {
namespace {

// Both timeouts are in milliseconds and are used only when no timeout is given on the command
// line; Timeout picks between them.
constexpr int kDefaultTimeoutMs = 10000;
constexpr int kDefaultTestTimeoutMs = 30000;

// Converts the client's std::string text into QString for the JSON objects; fromStdString reads
// the bytes as UTF-8.
QString Q(const std::string& text) {
  return QString::fromStdString(text);
}

// Local wall-clock time, prefixed to each line that Log prints.
std::string NowText() {
  return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
}

// Accepts only text that is entirely a decimal int32 with an optional leading minus. "42" gives 42
// and "-7" gives -7, while "", " 4", "+4", "4x" and "3000000000" (out of range) all give nullopt,
// because from_chars takes no sign or space and end must reach the end of the text.
std::optional<int32_t> ToInt(const std::string& text) {
  int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

// Only these two condition types get a live state and an alarm count in the Rules table; other
// enabled rules show "-".
bool IsWatchdog(const TRule& rule) {
  return rule.ConditionType == ctDevWD || rule.ConditionType == ctValWD;
}

// Action types whose test produces a test answer from the service. For the other types, Test waits
// for the start log line instead.
bool AnswersTest(int32_t actionType) {
  return actionType == atOut || actionType == atRun || actionType == atLocalSMS ||
         actionType == atSoapSMS || actionType == atEmail;
}

}  // namespace

// Only references to the streams are kept, so both must outlive this object.
TCtlCommands::TCtlCommands(TCtlOptions options, std::ostream& out, std::ostream& err)
    : options_(std::move(options)), out_(out), err_(err) {}

TCtlCommands::~TCtlCommands() = default;

// Writes the prefixed message and flushes it with endl, then returns code so that callers can
// write return Fail(...) in one step.
int TCtlCommands::Fail(int code, const std::string& message) {
  err_ << "korvanectl: " << message << std::endl;
  return code;
}

// An explicit --timeout of 5 seconds gives 5000 ms. Without one, "test" gets 30000 ms and every
// other command 10000 ms. The value is read once, when CreateSession builds the session.
int TCtlCommands::Timeout() const {
  if (options_.TimeoutSeconds) {
    return *options_.TimeoutSeconds * 1000;
  }
  return options_.Command == "test" ? kDefaultTestTimeoutMs : kDefaultTimeoutMs;
}

// The order matters. The help flag is checked first, so "X --help" works even with wrong
// arguments. The argument count is checked before any connection is made. login_ is set before the
// command runs, because Open reads it. --operator is refused for administrator commands before a
// password is read.
int TCtlCommands::Run() {
  if (options_.Help) {
    return Help();
  }
  if (options_.Command.empty()) {
    err_ << HelpText("");
    return ceUsage;
  }
  const TCtlCommand* command = TCtlCommand::Find(options_.Command);
  if (command == nullptr) {
    return Fail(ceUsage, "unknown command '" + options_.Command + "' (see korvanectl --help)");
  }
  if (int code = WantArguments(command->MinArguments, command->MaxArguments); code != ceOk) {
    return code;
  }
  login_ = command->Login;
  if (options_.Operator && login_ == roAdministrator) {
    return Fail(ceUsage,
                "'" + options_.Command + "' needs the administrator's login, not --operator");
  }
  // Calls the command's member through the table's pointer-to-member, on this object.
  return (this->*command->Run)();
}

// Picks the help topic. "help rules" gives "rules", "help" alone gives "", and "rules --help"
// gives "rules". "help --help" gives "help", because the Help flag makes the command name the
// topic. An empty result from HelpText means the topic is unknown.
int TCtlCommands::Help() {
  // "help --help" is the help of help; "help" alone the overview.
  const std::string topic = options_.Command == "help" && !options_.Help
                                ? (options_.Arguments.empty() ? "" : options_.Arguments[0])
                                : options_.Command;
  const std::string text = HelpText(topic);
  if (text.empty()) {
    return Fail(ceUsage, "unknown command '" + topic + "' (see korvanectl --help)");
  }
  out_ << text;
  return ceOk;
}

// The bounds are inclusive. A table maximum of TCtlCommand::kAny means there is no upper limit in
// practice.
int TCtlCommands::WantArguments(size_t low, size_t high) {
  const size_t count = options_.Arguments.size();
  if (count < low || count > high) {
    return Fail(ceUsage, "wrong arguments for '" + options_.Command + "' (see korvanectl " +
                             options_.Command + " --help)");
  }
  return ceOk;
}

// Safe to call more than once, because the first session is kept. Log and Events call this before
// Open so they can set callbacks, and Open then reuses that session. The configuration file comes
// from --config or the default path, and each of address, port and socket is taken from the
// command line when given.
void TCtlCommands::CreateSession() {
  if (session_) {
    return;
  }
  const std::string path = options_.ConfigPath.value_or(TClientSettings::DefaultPath());
  TClientSettings settings = TClientSettings::Load(path);
  settings.Address = options_.Address.value_or(settings.Address);
  settings.Port = options_.Port.value_or(settings.Port);
  settings.Socket = options_.SocketPath.value_or(settings.Socket);
  session_ =
      std::make_unique<TCtlSession>(settings.Address, settings.Port, settings.Socket, Timeout());
}

// The password is read before connecting, so a missing password fails without any network traffic.
// The rule list is synchronised when the command needs it or when it logs in. After login, a
// granted role numerically below login_ counts as refused. This is how an operator password used
// for an administrator command is caught. loginPassword_ is kept for OperatorPassword.
int TCtlCommands::Open(Need need) {
  const bool logsIn = login_ != roNone;
  std::optional<std::string> password;
  if (logsIn) {
    std::string error;
    password = ReadLoginPassword(options_.PasswordFile, options_.Operator, error);
    if (!password) {
      return Fail(ceUsage, error);
    }
  }
  CreateSession();
  int code = session_->Open();
  // Logging in needs the rule list: the service sends it first.
  if (code == ceOk && (need == Need::RuleList || logsIn)) {
    code = session_->Sync();
  }
  if (code == ceOk && logsIn) {
    code = session_->Login(*password);
  }
  if (code != ceOk) {
    return Fail(code, session_->Error());
  }
  if (logsIn && session_->GrantedRole() < login_) {
    return Fail(ceLoginRefused, "login refused: that is the operator password; '" +
                                    options_.Command + "' needs the administrator's");
  }
  loginPassword_ = password.value_or("");
  return ceOk;
}

// Reports the usage error itself, so callers just return ceUsage. It reads Arguments[index]
// directly, relying on the argument count already checked by Run.
std::optional<int32_t> TCtlCommands::NumberArgument(size_t index) {
  const std::optional<int32_t> number = ToInt(options_.Arguments[index]);
  if (!number) {
    Fail(ceUsage, "'" + options_.Arguments[index] + "' is not a rule number");
  }
  return number;
}

// Parses the number before connecting, so a bad argument costs no connection. On success, rule
// points into the session's rule list and stays valid while the session holds that rule.
int TCtlCommands::OpenForRule(const TRule*& rule) {
  const std::optional<int32_t> number = NumberArgument(0);
  if (!number) {
    return ceUsage;
  }
  if (int code = Open(Need::RuleList); code != ceOk)
    return code;
  rule = session_->FindRule(*number);
  return rule != nullptr ? ceOk : Fail(ceFailed, "no rule " + options_.Arguments[0]);
}

// Always returns the parsed number, or nullopt. rule is null when the text is not a number, when
// no session exists yet, or when the service has no such rule.
std::optional<int32_t> TCtlCommands::RuleNumber(const std::string& text, TRule*& rule) {
  const std::optional<int32_t> number = ToInt(text);
  rule = number && session_ ? session_->FindRule(*number) : nullptr;
  return number;
}

int TCtlCommands::Status() {
  if (int code = Open(Need::RuleList); code != ceOk)
    return code;
  // The warnings come with the settings; a service that has none to tell sends none.
  const auto warnings = session_->RequestWarnings();
  if (!session_->Global()) {
    return Fail(ceUnreachable, "the service did not send its settings");
  }
  const TGlobal& global = *session_->Global();
  const std::string port = std::to_string(global.SnmpPort);
  out_ << "Service:        Korvane " << session_->Version() << " at " << session_->Peer() << "\n"
       << "Reference ping: " << PingText(global.RefPingState) << " (" << Printable(global.RefAddr)
       << ")\n"
       << "Trap receiver:  SNMP traps receiver is "
       << (global.SnmpState > 0 ? "running" : "NOT running") << " on port " << port << "\n"
       << "Rules:          " << session_->Rules().size() << "\n";
  // A nullopt from RequestWarnings prints no warning lines.
  const std::vector<std::string> shown = warnings.value_or(std::vector<std::string>{});
  for (const std::string& warning : shown) {
    out_ << "Warning:        " << Printable(warning) << "\n";
  }
  // The service may count more warnings than it sent as lines. With 3 lines and a count of 5, one
  // extra line reports "2 more rules". When the count is not above the number of lines, nothing
  // extra is printed.
  if (const auto more = static_cast<size_t>(session_->WarningCount()); more > shown.size()) {
    out_ << "Warning:        " << more - shown.size()
         << " more rules can be fired by SNMP v1/v2c traps from any sender\n";
  }
  out_.flush();
  return ceOk;
}

// Builds the text table and the JSON array in a single pass over the rules and prints only one of
// them. "row" is the 1-based position in the list, while "number" is the rule's own ID. In JSON,
// state comes from the live value even for disabled rules, unlike the table.
int TCtlCommands::Rules() {
  if (int code = Open(Need::RuleList); code != ceOk)
    return code;
  QJsonArray array;
  std::vector<std::vector<std::string>> rows = {{"No.", "Name", "Condition", "Action", "State"}};
  int row = 0;
  for (const auto& rule : session_->Rules()) {
    const TValueData live = session_->Value(rule->ID);
    const std::string condition = ConditionText(*rule, live);
    const std::string action = ActionText(*rule);
    std::string state = "-";
    // A disabled rule shows "disabled" whatever its live state.
    if (rule->Enabled == 0) {
      state = "disabled";
    } else if (IsWatchdog(*rule)) {
      state = StateText(live.State) + " (" + std::to_string(live.AlarmCount) + " in alarm)";
    }
    rows.push_back({std::to_string(rule->ID), Printable(rule->Name), Printable(condition),
                    Printable(action), state});
    array.append(QJsonObject{{"number", rule->ID},
                             {"row", ++row},
                             {"name", Q(rule->Name)},
                             {"enabled", rule->Enabled != 0},
                             {"conditionType", rule->ConditionType},
                             {"condition", Q(condition)},
                             {"actionType", rule->ActionType},
                             {"action", Q(action)},
                             {"state", Q(StateText(live.State))},
                             {"stateCode", live.State},
                             {"alarmCount", live.AlarmCount}});
  }
  // A single compact JSON line, passed through PrintableJson before output.
  if (options_.Json) {
    out_ << PrintableJson(QJsonDocument(array).toJson(QJsonDocument::Compact).toStdString())
         << std::endl;
    return ceOk;
  }
  out_ << TableText(rows);
  out_.flush();
  return ceOk;
}

// With --follow, RunUntilDisconnected returns only when the connection ends, so control always
// reaches the failure below. Without it, Listen returning false for the --wait period is also
// reported as a lost connection.
int TCtlCommands::Listen() {
  if (int code = Open(Need::Connection); code != ceOk)
    return code;
  // With -f until the service goes (which ends it as a failure), else for --wait ms.
  if (options_.Follow) {
    session_->RunUntilDisconnected();
  } else if (session_->Listen(options_.WaitMs)) {
    return ceOk;
  }
  return Fail(ceUnreachable, "the connection to the service was lost");
}

int TCtlCommands::Log() {
  // Lines may come while the connection opens.
  CreateSession();
  session_->OnLogLine = [this](const std::string& line) {
    out_ << NowText() << ": " << Printable(line) << std::endl;
  };
  return Listen();
}

int TCtlCommands::Events() {
  // Set up before Listen for the same reason as in Log, so that no event arriving during Open is
  // missed.
  CreateSession();
  session_->OnEvent = [this](int32_t ruleId, const TRuleData& event) {
    out_ << EventText(ruleId, event, options_.Json) << std::endl;
  };
  return Listen();
}

int TCtlCommands::Show() {
  if (int code = Open(Need::RuleList); code != ceOk)
    return code;
  TRule* rule = nullptr;
  // The parsed number is ignored. Text that is not a number leaves rule null and ends in the same
  // "no rule" message as a missing number.
  RuleNumber(options_.Arguments[0], rule);
  if (rule == nullptr) {
    return Fail(ceFailed, "no rule " + options_.Arguments[0]);
  }
  // Packs the single rule into an array so that the same RulesXml call used for lists can
  // serialise it.
  const TRule* const rules[] = {rule};
  out_ << PrintableLines(RulesXml(rules, true));
  out_.flush();
  return ceOk;
}

// With no argument every rule in the session's list is exported, and with one argument only that
// rule. The XML goes to standard output through PrintableLines, or unchanged to the -o file, which
// is truncated first.
int TCtlCommands::Export() {
  if (int code = Open(Need::RuleList); code != ceOk)
    return code;
  std::vector<const TRule*> rules;
  if (!options_.Arguments.empty()) {
    TRule* rule = nullptr;
    RuleNumber(options_.Arguments[0], rule);
    if (rule == nullptr) {
      return Fail(ceFailed, "no rule " + options_.Arguments[0]);
    }
    rules.push_back(rule);
  } else {
    for (const auto& rule : session_->Rules()) {
      rules.push_back(rule.get());
    }
  }
  const std::string text = RulesXml(rules, false);
  if (!options_.OutputPath) {
    out_ << PrintableLines(text);
    out_.flush();
    return ceOk;
  }
  std::ofstream file(*options_.OutputPath, std::ios::binary | std::ios::trunc);
  // A failed write or flush gives ceFailed; the file may then be partly written.
  if (!(file << text) || !file.flush()) {
    return Fail(ceFailed, "cannot write " + *options_.OutputPath);
  }
  return ceOk;
}

namespace {

// The rules of a rules-file XML file, or an error text.
std::vector<std::unique_ptr<TRule>> LoadRulesFile(const std::string& path, std::string& error) {
  std::string text;
  if (!ReadWholeFile(path, text)) {
    error = "cannot read " + path;
    return {};
  }
  std::string why;
  auto rules = ParseRulesXml(text, why);
  // A file that parses to no rules counts as a failure, with the parser's reason appended to the
  // message.
  if (rules.empty()) {
    error = path + " is not a rules file: " + why;
  }
  return rules;
}

}  // namespace

// Every rule is turned into bytes before connecting, so an oversized rule stops the command before
// anything is sent.
int TCtlCommands::Add() {
  std::string error;
  const auto rules = LoadRulesFile(options_.Arguments[0], error);
  if (rules.empty()) {
    return Fail(ceFailed, error);
  }
  std::vector<std::vector<uint8_t>> records;
  for (const auto& rule : rules) {
    records.push_back(rule->Bytes());
    if (records.back().empty()) {
      return Fail(ceFailed, "rule \"" + rule->Name + "\" is too large to send");
    }
  }
  if (int code = Open(Need::RuleList); code != ceOk)
    return code;
  // Snapshots taken before sending; only entries past these sizes belong to this command.
  const size_t added = session_->AddedIds().size();
  const size_t removed = session_->RemovedIds().size();
  const size_t answered = session_->Results().size();
  // All at once: the service writes what arrives within a tick in one store, and answers
  // each request in order once its store is done.
  for (const auto& record : records) {
    if (session_->SendData(dcRuleAdd, 0, record) < 0) {
      return Fail(ceUnreachable, "the connection to the service was lost");
    }
  }
  // Done once every sent record has its result, that is, when Results has grown by records.size()
  // past the snapshot.
  const auto allAnswered = [&] { return session_->Results().size() >= answered + records.size(); };
  if (!session_->WaitFor(allAnswered)) {
    return Fail(session_->Connected() ? ceFailed : ceUnreachable,
                "no answer from the service to " + std::to_string(records.size()) + " rules");
  }
  // Rules that were added and then taken back because their store failed are announced as
  // removed; the numbers left belong to the successful adds, in order.
  std::vector<int32_t> kept;
  const auto& removedIds = session_->RemovedIds();
  // Example: three rules are sent and the second fails. The new added IDs are [7,8,9] and the new
  // removed IDs are [8], so kept becomes [7,9].
  for (size_t i = added; i < session_->AddedIds().size(); ++i) {
    const int32_t id = session_->AddedIds()[i];
    if (std::find(removedIds.begin() + static_cast<std::ptrdiff_t>(removed), removedIds.end(),
                  id) == removedIds.end()) {
      kept.push_back(id);
    }
  }
  int code = ceOk;
  size_t next = 0;
  // Continuing that example, the results in order are "", an error text, "". Rule 1 takes 7, rule
  // 2 is reported as failed, and rule 3 takes 9. Any failure makes the exit code ceFailed, but the
  // rules that were added are still printed.
  for (size_t i = 0; i < records.size(); ++i) {
    const std::string& text = session_->Results()[answered + i].Text;
    // A result with an empty error text but no unused kept number left is also treated as a
    // failure.
    if (!text.empty() || next >= kept.size()) {
      code = Fail(ceFailed, "rule \"" + Printable(rules[i]->Name) + "\" was not added: " +
                                Printable(text.empty() ? "no number came back" : text));
      continue;
    }
    out_ << "added rule " << kept[next++] << ": " << Printable(rules[i]->Name) << std::endl;
  }
  return code;
}

// Checks run in order: the number, the file, exactly one rule in the file, then the connection,
// then that the rule exists on the service. The replacement takes the number given on the command
// line, whatever number the file carries.
int TCtlCommands::Change() {
  const std::optional<int32_t> number = NumberArgument(0);
  if (!number) {
    return ceUsage;
  }
  std::string error;
  auto rules = LoadRulesFile(options_.Arguments[1], error);
  if (rules.empty()) {
    return Fail(ceFailed, error);
  }
  if (rules.size() != 1) {
    return Fail(ceFailed, options_.Arguments[1] + " holds " + std::to_string(rules.size()) +
                              " rules; change takes exactly one");
  }
  if (int code = Open(Need::RuleList); code != ceOk)
    return code;
  const TRule* current = session_->FindRule(*number);
  if (current == nullptr) {
    return Fail(ceFailed, "no rule " + options_.Arguments[0]);
  }
  TRule& replacement = *rules[0];
  // Exports carry no device password: an empty one keeps the password the rule has.
  const std::pair<TCustAction*, const TCustAction*> relays[] = {
      {&replacement.Action(), &current->Action()},
      {&replacement.Alarm.Escalation(), &current->Alarm.Escalation()}};
  for (const auto& [replacing, replaced] : relays) {
    // The password is copied only when both sides are TOutAction and the new one is empty; if the
    // action kind changed, nothing is copied.
    auto* newOut = dynamic_cast<TOutAction*>(replacing);
    const auto* oldOut = dynamic_cast<const TOutAction*>(replaced);
    if (newOut != nullptr && oldOut != nullptr && newOut->Pass.empty()) {
      newOut->Pass = oldOut->Pass;
    }
  }
  replacement.ID = *number;
  const std::vector<uint8_t> record = replacement.Bytes();
  if (record.empty()) {
    return Fail(ceFailed, "rule \"" + replacement.Name + "\" is too large to send");
  }
  // Snapshot of the change announcements, so that an earlier change of the same rule is not taken
  // as this one.
  const size_t changed = session_->ChangedIds().size();
  const auto answered = [&] {
    const auto& ids = session_->ChangedIds();
    return std::find(ids.begin() + static_cast<std::ptrdiff_t>(changed), ids.end(), *number) !=
           ids.end();
  };
  // Waits first for the request's result; a non-empty result text is the service's refusal.
  const size_t results = session_->Results().size();
  if (session_->SendData(dcRuleChange, *number, record) < 0 ||
      !session_->WaitFor([&] { return session_->Results().size() > results; })) {
    return Fail(session_->Connected() ? ceFailed : ceUnreachable,
                "the service did not confirm the change of rule " + options_.Arguments[0]);
  }
  if (const std::string& text = session_->Results()[results].Text; !text.empty()) {
    return Fail(ceFailed, "rule " + options_.Arguments[0] + " was not changed: " + Printable(text));
  }
  // The announcement of the change went out before the answer.
  if (!answered()) {
    return Fail(ceFailed,
                "the service did not announce the change of rule " + options_.Arguments[0]);
  }
  out_ << "changed rule " << *number << ": " << Printable(replacement.Name) << std::endl;
  return ceOk;
}

// The rule must exist in the session's list before anything is sent; OpenForRule checks this.
int TCtlCommands::Remove() {
  const TRule* rule = nullptr;
  if (int code = OpenForRule(rule); code != ceOk)
    return code;
  // The session forgets the rule once the service confirms: keep its number.
  const int32_t number = rule->ID;
  // Looks for the number anywhere in RemovedIds.
  const auto removed = [&] {
    const auto& ids = session_->RemovedIds();
    return std::find(ids.begin(), ids.end(), number) != ids.end();
  };
  const size_t results = session_->Results().size();
  if (session_->SendData(dcRuleRemove, number, {}) < 0 ||
      !session_->WaitFor([&] { return session_->Results().size() > results; })) {
    return Fail(session_->Connected() ? ceFailed : ceUnreachable,
                "the service did not confirm the removal of rule " + options_.Arguments[0]);
  }
  if (const std::string& text = session_->Results()[results].Text; !text.empty()) {
    return Fail(ceFailed, "rule " + options_.Arguments[0] + " was not removed: " + Printable(text));
  }
  if (!removed()) {
    return Fail(ceFailed,
                "the service did not announce the removal of rule " + options_.Arguments[0]);
  }
  out_ << "removed rule " << number << std::endl;
  return ceOk;
}

int TCtlCommands::Enable() {
  return SetEnabled(1);
}

int TCtlCommands::Disable() {
  return SetEnabled(0);
}

// Enable and Disable both come here. A rule already in the wanted state is reported and counts as
// success, with nothing sent.
int TCtlCommands::SetEnabled(int32_t enabled) {
  const TRule* rule = nullptr;
  if (int code = OpenForRule(rule); code != ceOk)
    return code;
  const int32_t number = rule->ID;
  const char* const done = enabled != 0 ? "enabled" : "disabled";
  if (rule->Enabled == enabled) {
    out_ << "rule " << number << " is " << done << " already" << std::endl;
    return ceOk;
  }
  // The session's copy carries the device password: the login waited for it.
  std::vector<uint8_t> record = rule->Bytes();
  int result = -1;
  // result receives the outcome of parsing; the check below treats zero or less as failure.
  TRule changed(nullptr, record.data(), static_cast<int>(record.size()), result);
  changed.Enabled = enabled;
  record = changed.Bytes();
  if (result <= 0 || record.empty()) {
    return Fail(ceFailed, "rule " + options_.Arguments[0] + " cannot be sent");
  }
  const size_t changes = session_->ChangedIds().size();
  const auto answered = [&] {
    const auto& ids = session_->ChangedIds();
    return std::find(ids.begin() + static_cast<std::ptrdiff_t>(changes), ids.end(), number) !=
           ids.end();
  };
  // Only the change announcement for this number is awaited, not a result entry.
  if (session_->SendData(dcRuleChange, number, record) < 0 || !session_->WaitFor(answered)) {
    return Fail(session_->Connected() ? ceFailed : ceUnreachable,
                "the service did not confirm rule " + options_.Arguments[0]);
  }
  out_ << done << " rule " << number << std::endl;
  return ceOk;
}

// "settings set" is handed off before the zero-argument check, because that check applies only to
// the plain listing form. The listing connects without logging in and asks for the settings
// afresh.
int TCtlCommands::Settings() {
  if (!options_.Arguments.empty() && options_.Arguments[0] == "set") {
    return SettingsSet();
  }
  if (int code = WantArguments(0, 0); code != ceOk)
    return code;
  if (int code = Open(Need::Connection); code != ceOk)
    return code;
  if (!session_->RequestGlobal()) {
    return Fail(ceUnreachable, "the service did not send its settings");
  }
  out_ << SettingsText(*session_->Global(), options_.Json);
  out_.flush();
  return ceOk;
}

// A secret setting is accepted only as KEY=- and is never taken from the command line. It is first
// prompted on the terminal under its label, or under its key when there is no label. If no prompt
// is possible, one line is read from standard input; getline drops the newline.
std::optional<std::string> TCtlCommands::ReadSecretSetting(const TGlobalField& field,
                                                           const std::string& value) {
  const std::string key = field.Key;
  if (value != "-") {
    Fail(ceUsage, key + " is not taken from the command line; give " + key + "=- to type it");
    return std::nullopt;
  }
  const std::string label = field.Label != nullptr ? field.Label : key;
  if (std::optional<std::string> typed = PromptSecret(label + ": ")) {
    return typed;
  }
  std::string line;
  if (!std::getline(std::cin, line)) {
    Fail(ceUsage, "no " + label + " on the terminal or standard input");
    return std::nullopt;
  }
  return line;
}

// Arguments[0] is "set", so the pairs start at index 1. Every pair is split, looked up, read and
// checked before any login or connection, so a bad pair sends nothing.
int TCtlCommands::SettingsSet() {
  if (options_.Arguments.size() < 2) {
    return Fail(ceUsage, "settings set needs KEY=VALUE (see korvanectl settings --help)");
  }
  // Everything is checked before anything is sent.
  std::vector<std::pair<const TGlobalField*, std::string>> changes;
  for (size_t i = 1; i < options_.Arguments.size(); ++i) {
    const std::string& pair = options_.Arguments[i];
    // The split is at the first '=', so "key=a=b" sets key to "a=b" and "key=" sets an empty
    // value.
    const size_t equals = pair.find('=');
    if (equals == std::string::npos) {
      return Fail(ceUsage, "'" + pair + "' is not KEY=VALUE");
    }
    const std::string key = pair.substr(0, equals);
    std::string value = pair.substr(equals + 1);
    const TGlobalField* field = TGlobalField::Find(key);
    if (field == nullptr) {
      return Fail(ceUsage, "unknown setting '" + key + "' (see korvanectl settings --help)");
    }
    if (field->Secret) {
      std::optional<std::string> typed = ReadSecretSetting(*field, value);
      if (!typed) {
        return ceUsage;
      }
      value = std::move(*typed);
    }
    // A key is never repeated in an error: the message names the user and the fault.
    if (std::string error; !field->Check(value, error)) {
      return Fail(ceUsage, error);
    }
    changes.emplace_back(field, std::move(value));
  }
  // "set" is the one form of "settings" that logs in.
  login_ = roAdministrator;
  if (options_.Operator) {
    return Fail(ceUsage, "'settings set' needs the administrator's login, not --operator");
  }
  if (int code = Open(Need::RuleList); code != ceOk)
    return code;
  // Starts from the settings the service sent during Open and applies the checked changes in
  // command-line order, then sends the whole settings record.
  TGlobal global = *session_->Global();
  for (const auto& [field, value] : changes) {
    field->Assign(global, value);
  }
  const std::vector<uint8_t> record = global.Bytes();
  // Counts the settings updates seen so far; the second wait below needs a newer one.
  const int before = session_->GlobalCount();
  const size_t results = session_->Results().size();
  if (record.empty() || session_->SendData(dcGlobalSet, 0, record) < 0 ||
      !session_->WaitFor([&] { return session_->Results().size() > results; })) {
    return Fail(session_->Connected() ? ceFailed : ceUnreachable,
                "the service did not confirm the settings");
  }
  if (const std::string& text = session_->Results()[results].Text; !text.empty()) {
    return Fail(ceFailed, "settings not changed: " + Printable(text));
  }
  // Stored: the settings in force follow once the service has applied them.
  if (!session_->WaitFor([&] { return session_->GlobalCount() > before; })) {
    return Fail(session_->Connected() ? ceFailed : ceUnreachable,
                "the service did not confirm the settings");
  }
  const TGlobal& applied = *session_->Global();
  out_ << SettingsText(applied, false);
  out_.flush();
  // The applied settings are printed first, so the user sees them even when the trap receiver
  // reports a failed start, signalled by a negative SnmpState.
  if (applied.SnmpState < 0) {
    return Fail(ceFailed, "settings stored, but the SNMP trap receiver could not start on port " +
                              std::to_string(applied.SnmpPort));
  }
  return ceOk;
}

// Needs the login from the table; Open stores the password that was used. With --remove an empty
// password is sent.
int TCtlCommands::OperatorPassword() {
  if (int code = Open(Need::Connection); code != ceOk)
    return code;
  std::string password;
  if (!options_.Remove) {
    if (const std::optional<std::string> typed = PromptSecret("New operator password: ")) {
      // A failed second prompt gives nullopt, which differs from the first answer and counts as a
      // mismatch.
      if (PromptSecret("New operator password again: ") != typed) {
        return Fail(ceUsage, "the two passwords differ; nothing was changed");
      }
      password = *typed;
    } else if (!std::getline(std::cin, password)) {
      return Fail(ceUsage, "no operator password on the terminal or standard input");
    }
    // getline has already removed '\n', so this mainly strips a trailing '\r': "secret\r" becomes
    // "secret".
    while (!password.empty() && (password.back() == '\r' || password.back() == '\n')) {
      password.pop_back();
    }
    if (password.empty()) {
      return Fail(ceUsage, "an empty operator password is not allowed (--remove removes it)");
    }
  }
  if (const int code = session_->SetOperatorPassword(loginPassword_, password); code != ceOk) {
    return Fail(code, session_->Error());
  }
  out_ << (options_.Remove ? "operator password removed" : "operator password set") << std::endl;
  return ceOk;
}

// A rule whose action shuts the machine down is tested only with --yes. A copy of the rule and a
// sample event are sent as a single test request.
int TCtlCommands::Test() {
  const TRule* rule = nullptr;
  if (int code = OpenForRule(rule); code != ceOk)
    return code;
  const int32_t number = rule->ID;
  if (rule->ActionType == atShutdown && !options_.Yes) {
    return Fail(ceUsage, "testing rule " + options_.Arguments[0] +
                             " shuts the service's machine down; add --yes to do it");
  }
  TTestData request(nullptr);
  const std::vector<uint8_t> ruleRecord = rule->Bytes();
  // The rule is copied into the request by serialising it and reading the bytes back into the
  // request's test rule.
  if (ruleRecord.empty() ||
      request.TestRule().ReadBinary(ruleRecord.data(), static_cast<int>(ruleRecord.size())) <= 0) {
    return Fail(ceFailed, "rule " + options_.Arguments[0] + " cannot be copied for the test");
  }
  // The configuration client's sample event.
  TRuleData& event = request.TestEvent();
  event.SensorName = "Sensor TEST";
  event.DeviceName = "Tessaro TEST";
  // The sample event's address can be set with --ip; State comes from the options.
  event.IP = options_.TestIp.value_or("192.168.1.99");
  event.MAC = "AA:BB:CC:DD:EE:FF";
  event.State = options_.State;
  event.Value = "10.5";
  event.Unit = "C";
  const std::vector<uint8_t> record = request.Bytes();
  if (record.empty()) {
    return Fail(ceFailed, "rule " + options_.Arguments[0] + " is too large to test");
  }
  // Snapshots for the test answers and log lines, plus the log line text matched in the done check
  // below.
  const size_t answers = session_->TestAnswers().size();
  const size_t logged = session_->LogLines().size();
  const std::string started = rule->Name + ": Test action runnig";
  const bool answering = AnswersTest(rule->ActionType);
  const auto done = [&] {
    if (answering) {
      return session_->TestAnswers().size() > answers;
    }
    const auto& lines = session_->LogLines();
    return std::find(lines.begin() + static_cast<std::ptrdiff_t>(logged), lines.end(), started) !=
           lines.end();
  };
  // Times out when no answer arrives or, for actions without an answer, when the start line does
  // not appear. The message then says whether the start line was seen.
  if (session_->SendData(dcTest, 0, record) < 0 || !session_->WaitFor(done)) {
    if (!session_->Connected()) {
      return Fail(ceUnreachable, "the connection to the service was lost");
    }
    const auto& lines = session_->LogLines();
    const bool ran = std::find(lines.begin() + static_cast<std::ptrdiff_t>(logged), lines.end(),
                               started) != lines.end();
    return Fail(ceFailed,
                (ran ? "the service ran the test of rule " : "no result of the test of rule ") +
                    options_.Arguments[0] + (ran ? " but reported no result in time" : " in time"));
  }
  if (!answering) {
    out_ << "Test of rule " << number << " started (" << ActionText(*rule)
         << "); this action reports no result" << std::endl;
    return ceOk;
  }
  const TTestRespData& answer = session_->TestAnswers()[answers];
  out_ << TestResultText(rule->ActionType, answer) << std::endl;
  // The exit code follows the answer's Result: zero gives ceOk, anything else ceFailed after the
  // text is printed.
  return answer.Result == 0 ? ceOk : ceFailed;
}

// --- Alarms --------------------------------------------------------------------------------

namespace {

// Seconds since the Unix epoch, with millisecond resolution. Durations from --for are added to it
// to give absolute end times.
double UnixNow() {
  return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

}  // namespace

// Every argument from index first on must be a positive int32. "0" and "-3" are rejected with what
// named in the message. No such arguments at all gives an empty list, not an error.
std::optional<std::vector<int32_t>> TCtlCommands::IdArguments(size_t first, const char* what) {
  std::vector<int32_t> ids;
  for (size_t i = first; i < options_.Arguments.size(); ++i) {
    const std::optional<int32_t> id = ToInt(options_.Arguments[i]);
    if (!id || *id <= 0) {
      Fail(ceUsage, "'" + options_.Arguments[i] + "' is not " + what);
      return std::nullopt;
    }
    ids.push_back(*id);
  }
  return ids;
}

// nullopt means no answer came in time; the exit code then depends on whether the connection still
// stands. A code other than arDone puts the service's error text in Text.
int TCtlCommands::Answered(const std::optional<TAlarmResult>& result) {
  if (!result) {
    return Fail(session_->Connected() ? ceFailed : ceUnreachable,
                "no answer from the service in time");
  }
  if (result->Code != arDone) {
    return Fail(ceFailed, result->Text);
  }
  out_ << result->Text << std::endl;
  return ceOk;
}

// Without --all, only open alarms are listed. With --follow, changes are printed after the first
// list until the connection ends, which always ends in failure.
int TCtlCommands::AlarmList() {
  if (int code = Open(Need::Connection); code != ceOk)
    return code;
  if (!session_->RequestAlarms()) {
    return Fail(ceUnreachable, "the service did not send its alarms");
  }
  std::vector<const TAlarm*> shown;
  for (const auto& [id, alarm] : session_->Alarms()) {
    if (options_.All || alarm.IsOpen()) {
      shown.push_back(&alarm);
    }
  }
  out_ << AlarmsText(shown, options_.Json);
  out_.flush();
  if (!options_.Follow) {
    return ceOk;
  }
  session_->OnAlarmChanged = [this](const TAlarm& alarm) {
    out_ << AlarmChangeText(alarm, options_.Json) << std::endl;
  };
  session_->RunUntilDisconnected();
  return Fail(ceUnreachable, "the connection to the service was lost");
}

int TCtlCommands::Ack() {
  const auto ids = IdArguments(0, "an alarm number");
  if (!ids) {
    return ceUsage;
  }
  // Both options given, or neither, makes the two sides equal. Exactly one of them is required.
  if (options_.UntilClear == options_.ForSeconds.has_value()) {
    return Fail(ceUsage, "ack needs either --until-clear or --for DURATION");
  }
  TAlarmAck request;
  request.Ids = *ids;
  request.Comment = options_.Comment.value_or("");
  request.UntilClear = options_.UntilClear ? 1 : 0;
  // With --until-clear, Until stays 0.0. With --for 60, it becomes now plus 60 seconds.
  request.Until = options_.ForSeconds ? UnixNow() + *options_.ForSeconds : 0.0;
  if (int code = Open(Need::Connection); code != ceOk)
    return code;
  return Answered(session_->AlarmRequest(dcAlarmAck, request));
}

int TCtlCommands::Clear() {
  const auto ids = IdArguments(0, "an alarm number");
  if (!ids) {
    return ceUsage;
  }
  if (int code = Open(Need::Connection); code != ceOk)
    return code;
  return Answered(session_->AlarmRequest(dcAlarmClear, TAlarmIds(*ids)));
}

// Arguments[0] selects the kind of target and Arguments[1] is the target. A rule must be a
// positive number; a device pattern is passed on as it is. Everything is checked before
// connecting.
int TCtlCommands::Mute() {
  const std::string& kind = options_.Arguments[0];
  TAlarmMute request;
  if (kind == "rule") {
    const std::optional<int32_t> rule = ToInt(options_.Arguments[1]);
    if (!rule || *rule <= 0) {
      return Fail(ceUsage, "'" + options_.Arguments[1] + "' is not a rule number");
    }
    request.RuleID = *rule;
  } else if (kind == "device") {
    request.DevicePattern = options_.Arguments[1];
  } else {
    return Fail(ceUsage, "mute takes 'rule N' or 'device PATTERN'");
  }
  if (!options_.ForSeconds) {
    return Fail(ceUsage, "a mute needs its end: --for DURATION");
  }
  request.Until = UnixNow() + *options_.ForSeconds;
  request.Comment = options_.Comment.value_or("");
  if (int code = Open(Need::Connection); code != ceOk)
    return code;
  return Answered(session_->AlarmRequest(dcAlarmMute, request));
}

int TCtlCommands::Unmute() {
  const auto ids = IdArguments(0, "a mute number");
  if (!ids) {
    return ceUsage;
  }
  if (int code = Open(Need::Connection); code != ceOk)
    return code;
  return Answered(session_->AlarmRequest(dcAlarmUnmute, TAlarmIds(*ids)));
}

int TCtlCommands::MuteList() {
  if (int code = Open(Need::Connection); code != ceOk)
    return code;
  // The Mutes() list is dereferenced only after RequestMutes has succeeded.
  if (!session_->RequestMutes()) {
    return Fail(ceUnreachable, "the service did not send its mutes");
  }
  out_ << MutesText(*session_->Mutes(), options_.Json);
  out_.flush();
  return ceOk;
}

// --- Trap capture and replay -----------------------------------------------------------

int TCtlCommands::Capture() {
  // -o is required. "-" writes the raw capture bytes to out_; any other path goes to a file.
  if (!options_.OutputPath) {
    return Fail(ceUsage, "capture needs -o FILE (\"-\" for standard output)");
  }
  if (int code = Open(Need::Connection); code != ceOk)
    return code;
  const std::optional<std::string> capture = session_->RequestCapture();
  if (!capture) {
    return Fail(session_->Connected() ? ceFailed : ceUnreachable,
                "no capture: " + session_->Error());
  }
  if (*options_.OutputPath == "-") {
    out_.write(capture->data(), static_cast<std::streamsize>(capture->size()));
    out_.flush();
    return out_ ? ceOk : Fail(ceFailed, "cannot write the capture to standard output");
  }
  // Communities travel in clear in v1/v2c traps: a new file is its owner's alone.
  if (!WriteFileAtomically(*options_.OutputPath, *capture)) {
    return Fail(ceFailed, "cannot write " + *options_.OutputPath);
  }
  // The capture is read back only to count its datagrams for the message; the file is already
  // written.
  TPcapReader reader(*capture);
  TPcapReader::TDatagram datagram;
  size_t count = 0;
  while (reader.Next(datagram)) {
    ++count;
  }
  out_ << count << " datagrams written to " << *options_.OutputPath << std::endl;
  return ceOk;
}

// Needs no connection when --rules gives a rules file; otherwise the service's current rules are
// used. Problems found in the replay settings are printed but do not stop the replay.
int TCtlCommands::Replay() {
  const std::string& path = options_.Arguments[0];
  std::string bytes;
  if (!ReadWholeFile(path, bytes)) {
    return Fail(ceFailed, "cannot read " + path);
  }
  TPcapReader reader(bytes);
  if (!reader.Error().empty()) {
    return Fail(ceFailed, path + ": " + reader.Error());
  }
  TReplaySettings settings;
  if (options_.SettingsPath) {
    std::string error;
    std::optional<TReplaySettings> loaded = TReplaySettings::Load(*options_.SettingsPath, error);
    if (!loaded) {
      return Fail(ceFailed, error);
    }
    settings = std::move(*loaded);
  }
  for (const std::string& problem : settings.Problems) {
    err_ << "korvanectl: " << problem << std::endl;
  }
  std::vector<std::unique_ptr<TRule>> fileRules;
  std::vector<const TRule*> rules;
  if (options_.RulesPath) {
    std::string error;
    fileRules = LoadRulesFile(*options_.RulesPath, error);
    if (fileRules.empty()) {
      return Fail(ceFailed, error);
    }
    // Rules written without a number are numbered by their place in the file.
    for (size_t i = 0; i < fileRules.size(); ++i) {
      if (fileRules[i]->ID == 0) {
        fileRules[i]->ID = static_cast<int32_t>(i + 1);
      }
      rules.push_back(fileRules[i].get());
    }
  } else {
    if (int code = Open(Need::RuleList); code != ceOk)
      return code;
    for (const auto& rule : session_->Rules()) {
      rules.push_back(rule.get());
    }
  }

  // In the order they came, whatever order the file has them in.
  std::vector<TPcapReader::TDatagram> datagrams;
  for (TPcapReader::TDatagram datagram; reader.Next(datagram);) {
    datagrams.push_back(datagram);
  }
  // stable_sort keeps the file order for datagrams with equal timestamps.
  std::stable_sort(datagrams.begin(), datagrams.end(), [](const auto& a, const auto& b) {
    return std::pair(a.Seconds, a.Nanoseconds) < std::pair(b.Seconds, b.Nanoseconds);
  });

  // rules points into either fileRules or the session, and both live until the end of this
  // function.
  TReplay replay(rules, settings.AlarmTracking);
  TCaptureReplay traps(settings.Security, replay);
  TReplaySummary summary;
  summary.TrapRules = replay.TrapRules();
  summary.OtherRules = replay.OtherRules();
  // ReplayText lists up to 10 items per datagram, with no limit under --all.
  const size_t listed = options_.All ? std::numeric_limits<size_t>::max() : 10;
  for (const TPcapReader::TDatagram& datagram : datagrams) {
    // 12 seconds and 500000000 ns give 12.5.
    const double time = static_cast<double>(datagram.Seconds) + datagram.Nanoseconds / 1e9;
    const TCaptureReplay::TResult result =
        traps.Replay({time, datagram.Source.Address, datagram.Source.Port, datagram.Payload});
    summary.Count(result);
    // replayed points at result, which lives only for this loop pass, so it is printed within the
    // same pass.
    const TReplayedDatagram replayed{datagram.Number, time, datagram.Source.Address,
                                     datagram.Source.Port, &result};
    out_ << (options_.Json ? ReplayJson(replayed) + "\n" : ReplayText(replayed, listed));
  }
  summary.Packets = reader.Packets();
  summary.Skipped = reader.Skipped();
  summary.Damage = reader.Damage();
  out_ << (options_.Json ? SummaryJson(summary) + "\n" : "\n" + SummaryText(summary));
  out_.flush();
  // Damage ends the command as a failure, but only after every readable datagram has been replayed
  // and the summary printed.
  if (!reader.Damage().empty()) {
    return Fail(ceFailed, path + ": " + reader.Damage() + "; the packets before it were replayed");
  }
  return ceOk;
}

int TCtlCommands::BoxList() {
  if (int code = Open(Need::Connection); code != ceOk)
    return code;
  if (!session_->RequestBoxes()) {
    return Fail(ceUnreachable, "the service did not send its boxes");
  }
  out_ << BoxesText(session_->Boxes(), options_.Json);
  out_.flush();
  return ceOk;
}

int TCtlCommands::Box() {
  TTrapBox request;
  request.Address = options_.Arguments[0];
  // Either --forget alone or at least one of --silence and --web-port is required. Forget together
  // with a change, or no option at all, makes the two sides equal and is refused.
  if (options_.Forget == (options_.Silence || options_.WebPort)) {
    return Fail(ceUsage, "box takes --silence or --web-port, or --forget alone");
  }
  // No --silence keeps the box's current silence, kSilenceDefault asks for the default, and any
  // other value is sent as it is. A missing --web-port likewise keeps the box's port.
  request.Silence = !options_.Silence                                   ? TTrapBox::kKeepSilence
                    : *options_.Silence == TCtlOptions::kSilenceDefault ? TTrapBox::kDefaultSilence
                                                                        : *options_.Silence;
  request.Port = options_.WebPort.value_or(TTrapBox::kKeepPort);
  if (int code = Open(Need::Connection); code != ceOk)
    return code;
  // --forget sends the same request, carrying the address, under dcBoxForget instead of dcBoxSet.
  return Answered(session_->AlarmRequest(options_.Forget ? dcBoxForget : dcBoxSet, request));
}

}  // namespace korvane
