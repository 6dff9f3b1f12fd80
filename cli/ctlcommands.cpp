#include "ctlcommands.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <iostream>
#include <sstream>
#include <variant>

#include "clientsettings.h"
#include "controlprotocol.h"
#include "ctlhelp.h"
#include "ctlsession.h"
#include "datetime.h"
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

template <class Record>
std::vector<uint8_t> Encode(const Record& record) {
  std::vector<uint8_t> buffer(TPersist::kRecordBufferSize);
  const int length = record.WriteBinary(buffer.data(), TPersist::kRecordBufferSize);
  buffer.resize(length > 0 ? static_cast<size_t>(length) : 0);
  return buffer;
}

QString Q(const std::string& text) {
  return QString::fromStdString(text);
}

std::string NowText() {
  return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
}

// A record date-time (local) as text.
std::string DateTimeText(double dateTime) {
  const auto seconds =
      static_cast<qint64>(std::llround((dateTime - kUnixEpochDateTime) * kSecondsPerDay));
  return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC)
      .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
      .toStdString();
}

bool ReadFile(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return false;
  }
  std::ostringstream content;
  content << in.rdbuf();
  text = content.str();
  return true;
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

// The keys of the settings file in the order the service stores them.
using TSettingField = std::variant<int32_t TGlobal::*, std::string TGlobal::*>;
const std::vector<std::pair<std::string, TSettingField>>& SettingFields() {
  static const std::vector<std::pair<std::string, TSettingField>> fields = {
      {"LogFileEnable", &TGlobal::LogFileEnable},
      {"SnmpPort", &TGlobal::SnmpPort},
      {"TsrSmsIP", &TGlobal::TsrSmsIP},
      {"TsrSmsPort", &TGlobal::TsrSmsPort},
      {"TsrSmsService", &TGlobal::TsrSmsService},
      {"LocalSmsIP", &TGlobal::LocalSmsIP},
      {"LocalSmsPort", &TGlobal::LocalSmsPort},
      {"SmtpServer", &TGlobal::SmtpServer},
      {"SmtpPort", &TGlobal::SmtpPort},
      {"SmtpFrom", &TGlobal::SmtpFrom},
      {"SmtpAuth", &TGlobal::SmtpAuth},
      {"SmtpStarttls", &TGlobal::SmtpStarttls},
      {"SmtpUser", &TGlobal::SmtpUser},
      {"SmtpPass", &TGlobal::SmtpPass},
      {"RefAddr", &TGlobal::RefAddr},
  };
  return fields;
}

constexpr char kSmtpPass[] = "SmtpPass";

bool SameKey(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::string PingText(int32_t state) {
  switch (state) {
    case 1:
      return "Disabled";
    case 2:
      return "OK";
    case 3:
      return "Not Reachable";
    default:
      return "Unknown";
  }
}

// What the configuration client shows for a test answer, on one line.
std::string TestResultText(int32_t actionType, const TTestRespData& answer) {
  const bool ok = answer.Result == 0;
  switch (actionType) {
    case atOut: {
      const std::string value = answer.OutputState == -1  ? "-"
                                : answer.OutputState == 0 ? "Off (0)"
                                                          : "On (1)";
      const std::string result = answer.Result == -2   ? "Manual control not allowed"
                                 : answer.Result == -1 ? "Test failed"
                                 : answer.Result == 0
                                     ? "Test successful"
                                     : "Test result " + std::to_string(answer.Result);
      return "Current Value: " + value + "\nTest Result: " + result;
    }
    case atRun:
      return ok ? "Program launched successfully"
                : "Executing program failed! Check LOG messages for details.";
    case atLocalSMS:
      return ok ? "Testing SMS sent. The message was forwarded to 'Velmar-SMS Send' application "
                  "to send it."
                : "Sending SMS failed! Check LOG messages for details.";
    case atSoapSMS:
      return ok ? "Testing SMS sent. The message was forwarded to Tessaro to send it."
                : "Sending SMS failed! Check LOG messages for details.";
    case atEmail:
      return ok ? "Testing e-mail sent. The message was forwarded to 'mailsend1.15b5.exe' "
                  "application to send it."
                : "Sending e-mail message failed! Check LOG messages for details.";
    default:
      return ok ? "Test successful" : "Test failed";
  }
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
  if (options_.Command == "help" || options_.Help) {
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
  if (options_.Command.empty()) {
    err_ << HelpText("");
    return ceUsage;
  }
  const std::string& c = options_.Command;
  if (c == "status")
    return Status();
  if (c == "rules")
    return Rules();
  if (c == "log")
    return Log();
  if (c == "events")
    return Events();
  if (c == "show")
    return Show();
  if (c == "export")
    return Export();
  if (c == "add")
    return Add();
  if (c == "change")
    return Change();
  if (c == "remove")
    return Remove();
  if (c == "settings") {
    return !options_.Arguments.empty() && options_.Arguments[0] == "set" ? SettingsSet()
                                                                         : Settings();
  }
  if (c == "test")
    return Test();
  return Fail(ceUsage, "unknown command '" + c + "' (see korvanectl --help)");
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
  if (need == Need::Login) {
    std::string error;
    password = ReadLoginPassword(options_.PasswordFile, error);
    if (!password) {
      return Fail(ceUsage, error);
    }
  }
  CreateSession();
  int code = session_->Open();
  if (code == ceOk && need != Need::Connection) {
    code = session_->Sync();
  }
  if (code == ceOk && need == Need::Login) {
    code = session_->Login(*password);
  }
  return code == ceOk ? ceOk : Fail(code, session_->Error());
}

std::optional<int32_t> TCtlCommands::RuleNumber(const std::string& text, TRule*& rule) {
  const std::optional<int32_t> number = ToInt(text);
  rule = number && session_ ? session_->FindRule(*number) : nullptr;
  return number;
}

int TCtlCommands::Status() {
  if (int code = WantArguments(0, 0); code != ceOk)
    return code;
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
  if (int code = WantArguments(0, 0); code != ceOk)
    return code;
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
    if (IsWatchdog(*rule)) {
      state = StateText(live.State) + " (" + std::to_string(live.AlarmCount) + " in alarm)";
    }
    rows.push_back({std::to_string(rule->ID), rule->Name, condition, action, state});
    array.append(QJsonObject{{"number", rule->ID},
                             {"row", ++row},
                             {"name", Q(rule->Name)},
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
  std::vector<size_t> widths(rows[0].size(), 0);
  for (const auto& cells : rows) {
    for (size_t i = 0; i < cells.size(); ++i) {
      widths[i] = std::max(widths[i], static_cast<size_t>(Q(cells[i]).size()));
    }
  }
  for (const auto& cells : rows) {
    std::string line;
    for (size_t i = 0; i < cells.size(); ++i) {
      line += cells[i];
      if (i + 1 < cells.size()) {
        line += std::string(widths[i] - static_cast<size_t>(Q(cells[i]).size()) + 2, ' ');
      }
    }
    out_ << line << "\n";
  }
  out_.flush();
  return ceOk;
}

int TCtlCommands::Log() {
  if (int code = WantArguments(0, 0); code != ceOk)
    return code;
  // Lines may come while the connection opens.
  CreateSession();
  session_->OnLogLine = [this](const std::string& line) {
    out_ << NowText() << ": " << line << std::endl;
  };
  if (int code = Open(Need::Connection); code != ceOk)
    return code;
  if (options_.Follow) {
    session_->RunUntilDisconnected();
    return Fail(ceUnreachable, "the connection to the service was lost");
  }
  if (!session_->Listen(options_.WaitMs)) {
    return Fail(ceUnreachable, "the connection to the service was lost");
  }
  return ceOk;
}

int TCtlCommands::Events() {
  if (int code = WantArguments(0, 0); code != ceOk)
    return code;
  CreateSession();
  session_->OnEvent = [this](int32_t ruleId, const TRuleData& event) {
    const std::string time = DateTimeText(event.Time);
    if (options_.Json) {
      const QJsonObject object{{"time", Q(time)},
                               {"rule", ruleId},
                               {"ruleName", Q(event.RuleName)},
                               {"source", event.Source},
                               {"kind", event.Kind},
                               {"sensor", Q(event.SensorName)},
                               {"device", Q(event.DeviceName)},
                               {"ip", Q(event.IP)},
                               {"mac", Q(event.MAC)},
                               {"state", Q(event.State)},
                               {"value", Q(event.Value)},
                               {"unit", Q(event.Unit)},
                               {"message", Q(event.Message)}};
      out_ << QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString() << std::endl;
      return;
    }
    out_ << time << "  rule " << ruleId << " \"" << event.RuleName << "\": " << event.State;
    if (!event.SensorName.empty() || !event.DeviceName.empty()) {
      out_ << "  " << event.SensorName << " on " << event.DeviceName << " (" << event.IP << ")";
    }
    if (!event.Value.empty()) {
      out_ << " = " << event.Value << (event.Unit.empty() ? "" : " " + event.Unit);
    }
    out_ << "  " << event.Message << std::endl;
  };
  if (int code = Open(Need::Connection); code != ceOk)
    return code;
  if (options_.Follow) {
    session_->RunUntilDisconnected();
    return Fail(ceUnreachable, "the connection to the service was lost");
  }
  if (!session_->Listen(options_.WaitMs)) {
    return Fail(ceUnreachable, "the connection to the service was lost");
  }
  return ceOk;
}

int TCtlCommands::Show() {
  if (int code = WantArguments(1, 1); code != ceOk)
    return code;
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
  if (int code = WantArguments(0, 1); code != ceOk)
    return code;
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
  if (!ReadFile(path, text)) {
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
  if (int code = WantArguments(1, 1); code != ceOk)
    return code;
  std::string error;
  const auto rules = LoadRulesFile(options_.Arguments[0], error);
  if (rules.empty()) {
    return Fail(ceFailed, error);
  }
  std::vector<std::vector<uint8_t>> records;
  for (const auto& rule : rules) {
    records.push_back(Encode(*rule));
    if (records.back().empty()) {
      return Fail(ceFailed, "rule \"" + rule->Name + "\" is too large to send");
    }
  }
  if (int code = Open(Need::Login); code != ceOk)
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
  if (int code = WantArguments(2, 2); code != ceOk)
    return code;
  const std::optional<int32_t> number = ToInt(options_.Arguments[0]);
  if (!number) {
    return Fail(ceUsage, "'" + options_.Arguments[0] + "' is not a rule number");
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
  if (int code = Open(Need::Login); code != ceOk)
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
  const std::vector<uint8_t> record = Encode(replacement);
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
  if (int code = WantArguments(1, 1); code != ceOk)
    return code;
  const std::optional<int32_t> number = ToInt(options_.Arguments[0]);
  if (!number) {
    return Fail(ceUsage, "'" + options_.Arguments[0] + "' is not a rule number");
  }
  if (int code = Open(Need::Login); code != ceOk)
    return code;
  if (session_->FindRule(*number) == nullptr) {
    return Fail(ceFailed, "no rule " + options_.Arguments[0]);
  }
  const auto removed = [&] {
    const auto& ids = session_->RemovedIds();
    return std::find(ids.begin(), ids.end(), *number) != ids.end();
  };
  if (session_->SendData(dcRuleRemove, *number, {}) < 0 || !session_->WaitFor(removed)) {
    return Fail(session_->Connected() ? ceFailed : ceUnreachable,
                "the service did not confirm the removal of rule " + options_.Arguments[0]);
  }
  out_ << "removed rule " << *number << std::endl;
  return ceOk;
}

namespace {

void PrintSettings(const TGlobal& global, bool json, std::ostream& out) {
  QJsonObject object;
  for (const auto& [name, field] : SettingFields()) {
    if (name == kSmtpPass) {
      continue;  // a secret is not shown
    }
    if (const auto* number = std::get_if<int32_t TGlobal::*>(&field)) {
      object.insert(Q(name), global.**number);
      if (!json)
        out << name << "=" << global.**number << "\n";
    } else {
      const std::string& text = global.*std::get<std::string TGlobal::*>(field);
      object.insert(Q(name), Q(text));
      if (!json)
        out << name << "=" << text << "\n";
    }
  }
  if (json) {
    out << QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString() << "\n";
  }
  out.flush();
}

}  // namespace

int TCtlCommands::Settings() {
  if (int code = WantArguments(0, 0); code != ceOk)
    return code;
  if (int code = Open(Need::Connection); code != ceOk)
    return code;
  if (!session_->RequestGlobal()) {
    return Fail(ceUnreachable, "the service did not send its settings");
  }
  PrintSettings(*session_->Global(), options_.Json, out_);
  return ceOk;
}

int TCtlCommands::SettingsSet() {
  if (options_.Arguments.size() < 2) {
    return Fail(ceUsage, "settings set needs KEY=VALUE (see korvanectl settings --help)");
  }
  // Everything is checked before anything is sent.
  std::vector<std::pair<const TSettingField*, std::string>> changes;
  for (size_t i = 1; i < options_.Arguments.size(); ++i) {
    const std::string& pair = options_.Arguments[i];
    const size_t equals = pair.find('=');
    if (equals == std::string::npos) {
      return Fail(ceUsage, "'" + pair + "' is not KEY=VALUE");
    }
    const std::string key = pair.substr(0, equals);
    std::string value = pair.substr(equals + 1);
    const auto& fields = SettingFields();
    const auto found = std::find_if(fields.begin(), fields.end(),
                                    [&](const auto& field) { return SameKey(field.first, key); });
    if (found == fields.end()) {
      return Fail(ceUsage, "unknown setting '" + key + "' (see korvanectl settings --help)");
    }
    if (found->first == kSmtpPass) {
      if (value != "-") {
        return Fail(ceUsage,
                    "SmtpPass is not taken from the command line; give SmtpPass=- to "
                    "type it");
      }
      std::optional<std::string> typed = PromptSecret("SMTP password: ");
      if (!typed) {
        std::string line;
        if (!std::getline(std::cin, line)) {
          return Fail(ceUsage, "no SMTP password on the terminal or standard input");
        }
        typed = line;
      }
      value = *typed;
    } else if (std::holds_alternative<int32_t TGlobal::*>(found->second) && !ToInt(value)) {
      return Fail(ceUsage, found->first + ": '" + value + "' is not a number");
    }
    changes.emplace_back(&found->second, value);
  }
  if (int code = Open(Need::Login); code != ceOk)
    return code;
  TGlobal global = *session_->Global();
  for (const auto& [field, value] : changes) {
    if (const auto* number = std::get_if<int32_t TGlobal::*>(field)) {
      global.** number = *ToInt(value);
    } else {
      global.*std::get<std::string TGlobal::*>(*field) = value;
    }
  }
  const std::vector<uint8_t> record = Encode(global);
  const int before = session_->GlobalCount();
  if (record.empty() || session_->SendData(dcGlobalSet, 0, record) < 0 ||
      !session_->WaitFor([&] { return session_->GlobalCount() > before; })) {
    return Fail(session_->Connected() ? ceFailed : ceUnreachable,
                "the service did not confirm the settings");
  }
  const TGlobal& applied = *session_->Global();
  PrintSettings(applied, false, out_);
  if (applied.SnmpState < 0) {
    return Fail(ceFailed, "settings stored, but the SNMP trap receiver could not start on port " +
                              std::to_string(applied.SnmpPort));
  }
  return ceOk;
}

int TCtlCommands::Test() {
  if (int code = WantArguments(1, 1); code != ceOk)
    return code;
  const std::optional<int32_t> number = ToInt(options_.Arguments[0]);
  if (!number) {
    return Fail(ceUsage, "'" + options_.Arguments[0] + "' is not a rule number");
  }
  if (int code = Open(Need::Login); code != ceOk)
    return code;
  const TRule* rule = session_->FindRule(*number);
  if (rule == nullptr) {
    return Fail(ceFailed, "no rule " + options_.Arguments[0]);
  }
  if (rule->ActionType == atShutdown && !options_.Yes) {
    return Fail(ceUsage, "testing rule " + options_.Arguments[0] +
                             " shuts the service's machine down; add --yes to do it");
  }
  TTestData request(nullptr);
  const std::vector<uint8_t> ruleRecord = Encode(*rule);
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
  const std::vector<uint8_t> record = Encode(request);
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
    out_ << "Test of rule " << *number << " started (" << ActionText(*rule)
         << "); this action reports no result" << std::endl;
    return ceOk;
  }
  const TTestRespData& answer = session_->TestAnswers()[answers];
  out_ << TestResultText(rule->ActionType, answer) << std::endl;
  return answer.Result == 0 ? ceOk : ceFailed;
}

}  // namespace korvane
