/*
 * Builds a rule's condition and action from their type numbers through two factory tables, and
 * reads and writes the rule in binary and XML. Reading a binary record first peeks at the two type
 * numbers, so the right objects exist before their nested records are parsed. One Items chain then
 * serves both reading and writing. Report hands a condition's result to the owner's alarm tracker
 * when there is one, and otherwise runs the action directly.
 */
#include "rule.h"

#include <array>

#include "alarmtracker.h"
#include "alertcondition.h"
#include "devcondition.h"
#include "devwdcondition.h"
#include "emailaction.h"
#include "guirunaction.h"
#include "itemreader.h"
#include "itemwriter.h"
#include "localsmsaction.h"
#include "noneaction.h"
#include "outaction.h"
#include "recordtypes.h"
#include "ruledata.h"
#include "ruleowner.h"
#include "runaction.h"
#include "shutdownaction.h"
#include "soapsmsaction.h"
#include "soundaction.h"
#include "syscondition.h"
#include "valwdcondition.h"

namespace korvane {
namespace {

// Every table entry is an instance of this template, so each table holds a single function-pointer
// type.
template <typename Base, typename Concrete>
std::unique_ptr<Base> Make(TRule* rule) {
  return std::make_unique<Concrete>(rule);
}

// Classes by type number: the tables are the condition and action type tables.
constexpr std::array kConditionFactories = {
    &Make<TCustCondition, TAlertCondition>,  // 0 sensor alert trap
    &Make<TCustCondition, TDevWDCondition>,  // 1 device watchdog
    &Make<TCustCondition, TValWDCondition>,  // 2 value watchdog
    &Make<TCustCondition, TDevCondition>,    // 3 device power-up
    &Make<TCustCondition, TSysCondition>,    // 4 service start
};

constexpr std::array kActionFactories = {
    &Make<TCustAction, TNoneAction>,      // 0
    &Make<TCustAction, TOutAction>,       // 1
    &Make<TCustAction, TSoundAction>,     // 2
    &Make<TCustAction, TRunAction>,       // 3
    &Make<TCustAction, TGuiRunAction>,    // 4
    &Make<TCustAction, TLocalSMSAction>,  // 5
    &Make<TCustAction, TSoapSMSAction>,   // 6
    &Make<TCustAction, TShutdownAction>,  // 7
    &Make<TCustAction, TEmailAction>,     // 8
};

// Keeps the tables in step with the type enumerations: a type number added without its class fails
// to compile.
static_assert(kConditionFactories.size() == ctLast + 1 && kActionFactories.size() == atLast + 1);

// The object for type number `type`, or null for a number outside the table.
template <typename Table>
auto MakeFor(const Table& table, int32_t type, TRule* rule) -> decltype(table[0](rule)) {
  // Negative or too-large numbers yield null instead of indexing past the end; for example, 9
  // against the nine-entry action table.
  if (type < 0 || static_cast<size_t>(type) >= table.size()) {
    return nullptr;
  }
  return table[static_cast<size_t>(type)](rule);
}

std::unique_ptr<TCustCondition> MakeCondition(int32_t type, TRule* rule) {
  return MakeFor(kConditionFactories, type, rule);
}

std::unique_ptr<TCustAction> MakeAction(int32_t type, TRule* rule) {
  return MakeFor(kActionFactories, type, rule);
}

}  // namespace

std::unique_ptr<TCustAction> TRule::NewAction(int32_t type, TRule* rule) {
  return MakeAction(type, rule);
}

void TRule::Report(TRuleData& event, bool actionWanted) {
  // A rule without an owner, or an owner without a tracker, runs the action whenever it is wanted.
  if (TAlarmTracker* tracker = owner_ != nullptr ? owner_->AlarmTracker() : nullptr) {
    tracker->Track(*this, event, actionWanted);
  } else if (actionWanted) {
    action_->Execute(event);
  }
}

// A default condition and action are built first, so condition_ and action_ are never null
// afterwards. The factories receive the rule under construction.
TRule::TRule(TRuleOwner* owner)
    : TPersist(rtRule),
      owner_(owner),
      condition_(MakeCondition(ctAlert, this)),
      action_(MakeAction(atNone, this)) {}

TRule::TRule(TRuleOwner* owner, const uint8_t* data, int length, int& result) : TRule(owner) {
  // The name starts empty instead of with the new-rule placeholder before the record is read.
  Name.clear();
  result = ReadBinary(data, length);
}

TRule::TRule(TRuleOwner* owner, const pugi::xml_node& element, int& result) : TRule(owner) {
  Name.clear();
  result = LoadXml(element);
}

TRule::~TRule() = default;

void TRule::SetConditionType(int32_t type) {
  if (type == ConditionType) {
    return;
  }
  // An unknown number creates no object and leaves both the object and ConditionType unchanged.
  if (auto condition = MakeCondition(type, this)) {
    condition_ = std::move(condition);
    ConditionType = type;
  }
}

void TRule::SetActionType(int32_t type) {
  if (type == ActionType) {
    return;
  }
  if (auto action = MakeAction(type, this)) {
    action_ = std::move(action);
    ActionType = type;
  }
}

int TRule::PeekTypes(const uint8_t* data, int length, int32_t& conditionType, int32_t& actionType) {
  // Reads only the header, ID and the two type numbers, in the order Items writes them.
  const TPersist header(rtRule);
  int32_t id = 0;
  int32_t condition = 0;
  int32_t action = 0;
  TItemReader in(data, length);
  if (in.Header(header).Int(id).Int(condition).Int(action).Result() < 0) {
    return -1;
  }
  conditionType = condition;
  actionType = action;
  return 0;
}

template <class Self, class Cursor>
Cursor& TRule::Items(Self& self, Cursor& cursor) {
  // With a reader this chain fills the fields, and with a writer it emits them. The condition and
  // action records nest inside. Enabled defaults to 1, and the alarm block is present only when in
  // use.
  return cursor.Header(self)
      .Int(self.ID)
      .Int(self.ConditionType)
      .Int(self.ActionType)
      .Str(self.Name)
      .Record(*self.condition_)
      .Record(*self.action_)
      .OptionalInt(self.Enabled, 1)
      .Optional(self.Alarm, self.Alarm.InUse());
}

int TRule::ReadBinary(const uint8_t* data, int length) {
  int32_t conditionType = 0;
  int32_t actionType = 0;
  if (PeekTypes(data, length, conditionType, actionType) < 0) {
    return -1;
  }
  // The right objects must exist before their records are read. An unknown number keeps
  // the old object, whose record then fails to match.
  SetConditionType(conditionType);
  SetActionType(actionType);
  // Alarm is reset because older records end before it, so they leave it at its defaults.
  Alarm.Reset();
  TItemReader in(data, length);
  return Items(*this, in).Result();
}

int TRule::WriteBinary(uint8_t* buffer, int capacity) const {
  TItemWriter out(buffer, capacity);
  return Items(*this, out).Result();
}

int TRule::LoadXml(const pugi::xml_node& element) {
  int32_t conditionType = 0;
  int32_t actionType = 0;
  // Type numbers are read first, with 0 for missing ones, so the matching objects exist before
  // their children are loaded.
  XmlReadInt(element, "ConditionType", 0, conditionType);
  XmlReadInt(element, "ActionType", 0, actionType);
  SetConditionType(conditionType);
  SetActionType(actionType);

  XmlReadInt(element, "ID", 0, ID);
  XmlReadInt(element, "ConditionType", conditionType, ConditionType);
  XmlReadInt(element, "ActionType", actionType, ActionType);
  XmlReadText(element, "Name", "", Name);

  XmlReadInt(element, "Enabled", 1, Enabled);

  // All three children are loaded even when one fails, and any negative result makes the rule's
  // result -1.
  const int conditionResult = condition_->LoadXml(element.child("Condition"));
  const int actionResult = action_->LoadXml(element.child("Action"));
  const int alarmResult = Alarm.LoadXml(element.child("Alarm"));
  return conditionResult < 0 || actionResult < 0 || alarmResult < 0 ? -1 : 0;
}

pugi::xml_node TRule::StoreXml(pugi::xml_node parent, const char* name) const {
  pugi::xml_node element = TPersist::StoreXml(parent, name);
  XmlWriteInt(element, "ID", ID);
  XmlWriteInt(element, "ConditionType", ConditionType);
  XmlWriteInt(element, "ActionType", ActionType);
  XmlWriteText(element, "Name", Name);
  condition_->StoreXml(element, "Condition");
  action_->StoreXml(element, "Action");
  XmlWriteInt(element, "Enabled", Enabled);
  // Written only when in use, as the binary form does.
  if (Alarm.InUse()) {
    Alarm.StoreXml(element, "Alarm");
  }
  return element;
}

void TRule::LogLine(const std::string& text) const {
  if (owner_ != nullptr) {
    // For a rule without an owner, nothing is logged.
    owner_->PostRuleLog(Name + ": " + text);
  }
}

}  // namespace korvane
