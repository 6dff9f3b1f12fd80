#include "ctlcommands.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <charconv>
#include <fstream>
#include <iostream>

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
#include "recordtypes.h"
#include "ruletext.h"
#include "rulexml.h"
#include "testdata.h"

namespace korvane {
namespace {

constexpr int kDefaultTimeoutMs = 10000;
constexpr int kDefaultTestTimeoutMs = 30000;

QString Q(const std::string& text) {
  return QString::fromStdString(text);
}

std::string NowText() {
  return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
}

std::optional<int32_t> ToInt(const std::string& text) {
  int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

bool IsWatchdog(const TRule& rule) {
  return rule.ConditionType == ctDevWD || rule.ConditionType == ctValWD;
}

bool AnswersTest(int32_t actionType) {
  return actionType == atOut || actionType == atRun || actionType == atLocalSMS ||
         actionType == atSoapSMS || actionType == atEmail;
}

}  // namespace

TCtlCommands::TCtlCommands(TCtlOptions options, std::ostream& out, std::ostream& err)
    : options_(std::move(options)), out_(out), err_(err) {}

TCtlCommands::~TCtlCommands() = default;

int TCtlCommands::Fail(int code, const std::string& message) {
  err_ << "korvanectl: " << message << std::endl;
  return code;
}

int TCtlCommands::Timeout() const {
  if (options_.TimeoutSeconds) {
    return *options_.TimeoutSeconds * 1000;
  }
  return options_.Command == "test" ? kDefaultTestTimeoutMs : kDefaultTimeoutMs;
}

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
  logsIn_ = command->LogsIn;
  return (this->*command->Run)();
}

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

int TCtlCommands::WantArguments(size_t low, size_t high) {
  const size_t count = options_.Arguments.size();
  if (count < low || count > high) {
    return Fail(ceUsage, "wrong arguments for '" + options_.Command + "' (see korvanectl " +
                             options_.Command + " --help)");
  }
  return ceOk;
}

void TCtlCommands::CreateSession() {
  if (session_) {
    return;
  }
  const std::string path = options_.ConfigPath.value_or(TClientSettings::DefaultPath());
  TClientSettings settings = TClientSettings::Load(path);
  settings.Address = options_.Address.value_or(settings.Address);
  settings.Port = options_.Port.value_or(settings.Port);
  session_ = std::make_unique<TCtlSession>(settings.Address, settings.Port, Timeout());
}

int TCtlCommands::Open(Need need) {
  std::optional<std::string> password;
  if (logsIn_) {
    std::string error;
    password = ReadLoginPassword(options_.PasswordFile, error);
    if (!password) {
      return Fail(ceUsage, error);
    }
  }
  CreateSession();
  int code = session_->Open();
  // Logging in needs the rule list: the service sends it first.
  if (code == ceOk && (need == Need::RuleList || logsIn_)) {
    code = session_->Sync();
  }
  if (code == ceOk && logsIn_) {
    code = session_->Login(*password);
  }
  return code == ceOk ? ceOk : Fail(code, session_->Error());
}

std::optional<int32_t> TCtlCommands::NumberArgument(size_t index) {
  const std::optional<int32_t> number = ToInt(options_.Arguments[index]);
  if (!number) {
    Fail(ceUsage, "'" + options_.Arguments[index] + "' is not a rule number");
  }
  return number;
}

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

std::optional<int32_t> TCtlCommands::RuleNumber(const std::string& text, TRule*& rule) {
  const std::optional<int32_t> number = ToInt(text);
  rule = number && session_ ? session_->FindRule(*number) : nullptr;
  return number;
}

int TCtlCommands::Status() {
  if (int code = Open(Need::RuleList); code != ceOk)
    return code;
  if (!session_->RequestGlobal()) {
    return Fail(ceUnreachable, "the service did not send its settings");
  }
  const TGlobal& global = *session_->Global();
  const std::string port = std::to_string(global.SnmpPort);
  out_ << "Service:        Korvane " << session_->Version() << " at " << session_->Peer() << "\n"
       << "Reference ping: " << PingText(global.RefPingState) << " (" << global.RefAddr << ")\n"
       << "Trap receiver:  SNMP traps receiver is "
       << (global.SnmpState > 0 ? "running" : "NOT running") << " on port " << port << "\n"
       << "Rules:          " << session_->Rules().size() << std::endl;
  return ceOk;
}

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
    if (rule->Enabled == 0) {
      state = "disabled";
    } else if (IsWatchdog(*rule)) {
      state = StateText(live.State) + " (" + std::to_string(live.AlarmCount) + " in alarm)";
    }
    rows.push_back({std::to_string(rule->ID), rule->Name, condition, action, state});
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
  if (options_.Json) {
    out_ << QJsonDocument(array).toJson(QJsonDocument::Compact).toStdString() << std::endl;
    return ceOk;
  }
  out_ << TableText(rows);
  out_.flush();
  return ceOk;
}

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
    out_ << NowText() << ": " << line << std::endl;
  };
  return Listen();
}

int TCtlCommands::Events() {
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
  RuleNumber(options_.Arguments[0], rule);
  if (rule == nullptr) {
    return Fail(ceFailed, "no rule " + options_.Arguments[0]);
  }
  const TRule* const rules[] = {rule};
  out_ << RulesXml(rules, true);
  out_.flush();
  return ceOk;
}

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
    out_ << text;
    out_.flush();
    return ceOk;
  }
  std::ofstream file(*options_.OutputPath, std::ios::binary | std::ios::trunc);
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
  if (rules.empty()) {
    error = path + " is not a rules file: " + why;
  }
  return rules;
}

}  // namespace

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
  for (size_t i = 0; i < records.size(); ++i) {
    const size_t added = session_->AddedIds().size();
    const size_t logged = session_->LogLines().size();
    const auto refused = [&] {
      const auto& lines = session_->LogLines();
      return std::find(lines.begin() + static_cast<std::ptrdiff_t>(logged), lines.end(),
                       "New rule settings invalid") != lines.end();
    };
    if (session_->SendData(dcRuleAdd, 0, records[i]) < 0 ||
        !session_->WaitFor([&] { return session_->AddedIds().size() > added || refused(); })) {
      return Fail(session_->Connected() ? ceFailed : ceUnreachable,
                  "no answer from the service to rule \"" + rules[i]->Name + "\"");
    }
    if (session_->AddedIds().size() == added) {
      return Fail(ceFailed, "the service refused rule \"" + rules[i]->Name + "\"");
    }
    out_ << "added rule " << session_->AddedIds()[added] << ": " << rules[i]->Name << std::endl;
  }
  return ceOk;
}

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
  auto* newOut = dynamic_cast<TOutAction*>(&replacement.Action());
  const auto* oldOut = dynamic_cast<const TOutAction*>(&current->Action());
  if (newOut != nullptr && oldOut != nullptr && newOut->Pass.empty()) {
    newOut->Pass = oldOut->Pass;
  }
  replacement.ID = *number;
  const std::vector<uint8_t> record = replacement.Bytes();
  if (record.empty()) {
    return Fail(ceFailed, "rule \"" + replacement.Name + "\" is too large to send");
  }
  const size_t changed = session_->ChangedIds().size();
  const auto answered = [&] {
    const auto& ids = session_->ChangedIds();
    return std::find(ids.begin() + static_cast<std::ptrdiff_t>(changed), ids.end(), *number) !=
           ids.end();
  };
  if (session_->SendData(dcRuleChange, *number, record) < 0 || !session_->WaitFor(answered)) {
    return Fail(session_->Connected() ? ceFailed : ceUnreachable,
                "the service did not confirm the change of rule " + options_.Arguments[0]);
  }
  out_ << "changed rule " << *number << ": " << replacement.Name << std::endl;
  return ceOk;
}

int TCtlCommands::Remove() {
  const TRule* rule = nullptr;
  if (int code = OpenForRule(rule); code != ceOk)
    return code;
  // The session forgets the rule once the service confirms: keep its number.
  const int32_t number = rule->ID;
  const auto removed = [&] {
    const auto& ids = session_->RemovedIds();
    return std::find(ids.begin(), ids.end(), number) != ids.end();
  };
  if (session_->SendData(dcRuleRemove, number, {}) < 0 || !session_->WaitFor(removed)) {
    return Fail(session_->Connected() ? ceFailed : ceUnreachable,
                "the service did not confirm the removal of rule " + options_.Arguments[0]);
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
  if (session_->SendData(dcRuleChange, number, record) < 0 || !session_->WaitFor(answered)) {
    return Fail(session_->Connected() ? ceFailed : ceUnreachable,
                "the service did not confirm rule " + options_.Arguments[0]);
  }
  out_ << done << " rule " << number << std::endl;
  return ceOk;
}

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

int TCtlCommands::SettingsSet() {
  if (options_.Arguments.size() < 2) {
    return Fail(ceUsage, "settings set needs KEY=VALUE (see korvanectl settings --help)");
  }
  // Everything is checked before anything is sent.
  std::vector<std::pair<const TGlobalField*, std::string>> changes;
  for (size_t i = 1; i < options_.Arguments.size(); ++i) {
    const std::string& pair = options_.Arguments[i];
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
  logsIn_ = true;
  if (int code = Open(Need::RuleList); code != ceOk)
    return code;
  TGlobal global = *session_->Global();
  for (const auto& [field, value] : changes) {
    field->Assign(global, value);
  }
  const std::vector<uint8_t> record = global.Bytes();
  const int before = session_->GlobalCount();
  if (record.empty() || session_->SendData(dcGlobalSet, 0, record) < 0 ||
      !session_->WaitFor([&] { return session_->GlobalCount() > before; })) {
    return Fail(session_->Connected() ? ceFailed : ceUnreachable,
                "the service did not confirm the settings");
  }
  const TGlobal& applied = *session_->Global();
  out_ << SettingsText(applied, false);
  out_.flush();
  if (applied.SnmpState < 0) {
    return Fail(ceFailed, "settings stored, but the SNMP trap receiver could not start on port " +
                              std::to_string(applied.SnmpPort));
  }
  return ceOk;
}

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
  if (ruleRecord.empty() ||
      request.TestRule().ReadBinary(ruleRecord.data(), static_cast<int>(ruleRecord.size())) <= 0) {
    return Fail(ceFailed, "rule " + options_.Arguments[0] + " cannot be copied for the test");
  }
  // The configuration client's sample event.
  TRuleData& event = request.TestEvent();
  event.SensorName = "Sensor TEST";
  event.DeviceName = "Tessaro TEST";
  event.IP = options_.TestIp.value_or("192.168.1.99");
  event.MAC = "AA:BB:CC:DD:EE:FF";
  event.State = options_.State;
  event.Value = "10.5";
  event.Unit = "C";
  const std::vector<uint8_t> record = request.Bytes();
  if (record.empty()) {
    return Fail(ceFailed, "rule " + options_.Arguments[0] + " is too large to test");
  }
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
  return answer.Result == 0 ? ceOk : ceFailed;
}

}  // namespace korvane
