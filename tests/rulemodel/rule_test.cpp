/*
 * Checks how TRule handles its condition and action types and its two stored forms. Type numbers
 * pick the condition and action classes, each with its own record code, and a new type starts from
 * that class's defaults. Rules are written as bytes or XML and read back: PeekTypes reads the
 * types before a full read, a condition record of the wrong class makes the read fail, and an
 * absent Enabled field reads as enabled. XML elements come in a fixed order, and every condition
 * and action pair must give the same bytes after a trip through XML. LogLine passes lines to the
 * owner with the rule name in front.
 */
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "alertcondition.h"
#include "devwdcondition.h"
#include "fakeruleowner.h"
#include "itembytes.h"
#include "outaction.h"
#include "recordtypes.h"
#include "rule.h"
#include "valwdcondition.h"

namespace korvane {
namespace {

using testing::ItemBytes;

// The rule read from the <Rule> element of `xml`; the reader must accept it.
std::unique_ptr<TRule> RuleFromXml(const char* xml) {
  pugi::xml_document document;
  document.load_string(xml);
  int result = -1;
  auto rule = std::make_unique<TRule>(nullptr, document.child("Rule"), result);
  EXPECT_EQ(result, 0) << xml;
  return rule;
}

TEST(Rule, TypeNumbersSelectTheClassesAndUnknownNumbersChangeNothing) {
  // Record codes listed by type number: condition type 0 writes code 3, type 1 writes 7, type 2
  // writes 6. The actions are listed the same way, with atNone writing 8.
  const int conditionCodes[] = {3, 7, 6, 5, 4};
  const int actionCodes[] = {8, 9, 10, 11, 12, 13, 20, 14, 15};
  TRule rule(nullptr);
  for (int type = 0; type <= ctLast; ++type) {
    rule.SetConditionType(type);
    EXPECT_EQ(rule.ConditionType, type);
    EXPECT_EQ(rule.Condition().Kind(), type);
    EXPECT_EQ(rule.Condition().TypeCode(), conditionCodes[type]) << "condition type " << type;
    EXPECT_EQ(rule.Condition().Rule(), &rule);
  }
  for (int type = 0; type <= atLast; ++type) {
    rule.SetActionType(type);
    EXPECT_EQ(rule.Action().Kind(), type);
    EXPECT_EQ(rule.Action().TypeCode(), actionCodes[type]) << "action type " << type;
  }
  // 5 and -1 are outside the condition types and 9 is outside the action types. Each call is
  // ignored: the condition object stays the same, and the types stay at the last valid ones set by
  // the loops.
  const TCustCondition* condition = &rule.Condition();
  rule.SetConditionType(5);
  rule.SetConditionType(-1);
  rule.SetActionType(9);
  EXPECT_EQ(&rule.Condition(), condition);
  EXPECT_EQ(rule.ConditionType, ctSystem);
  EXPECT_EQ(rule.ActionType, atEmail);
}

TEST(Rule, ChangingATypeStartsFromTheNewClassesDefaults) {
  TRule rule(nullptr);
  rule.SetActionType(atOut);
  // Port 9 is set on the first out action. After switching away and back, a fresh object has Port
  // 80 again.
  static_cast<TOutAction&>(rule.Action()).Port = 9;
  rule.SetActionType(atNone);
  rule.SetActionType(atOut);
  EXPECT_EQ(static_cast<TOutAction&>(rule.Action()).Port, 80);
  EXPECT_EQ(static_cast<TOutAction&>(rule.Action()).IP, "<Enter IP address>");
}

TEST(Rule, BinaryReadReplacesTheObjectsByThePeekedTypes) {
  TRule source(nullptr);
  source.SetConditionType(ctValWD);
  source.SetActionType(atOut);
  source.Name = "value";
  static_cast<TValWDCondition&>(source.Condition()).SensID = 151;
  const auto bytes = source.Bytes();

  int32_t conditionType = -1;
  int32_t actionType = -1;
  // PeekTypes reads only the two type fields and returns 0 on success, so a reader can pick the
  // classes before reading the rest.
  ASSERT_EQ(
      TRule::PeekTypes(bytes.data(), static_cast<int>(bytes.size()), conditionType, actionType), 0);
  EXPECT_EQ(conditionType, ctValWD);
  EXPECT_EQ(actionType, atOut);

  int result = 0;
  TRule copy(nullptr, bytes.data(), static_cast<int>(bytes.size()), result);
  // The reading constructor reports how many bytes it used; a full read uses the whole buffer and
  // writes the same bytes back.
  EXPECT_EQ(result, static_cast<int>(bytes.size()));
  EXPECT_EQ(copy.Name, "value");
  EXPECT_EQ(static_cast<TValWDCondition&>(copy.Condition()).SensID, 151);
  EXPECT_EQ(copy.Bytes(), bytes);
}

TEST(Rule, ConditionRecordOfAnotherTypeIsRejected) {
  // ConditionType says value watchdog (2), but a device watchdog record (code 7) follows.
  const auto deviceWatchdog = TDevWDCondition(nullptr).Bytes();
  ItemBytes rule;
  // Header, ID 1, the value watchdog type, which expects code 6, the none action type and the
  // name. The device watchdog record that follows carries code 7, so the reader returns -1.
  rule.H(2).I(1).I(ctValWD).I(atNone).S("mixed");
  rule.bytes.insert(rule.bytes.end(), deviceWatchdog.begin(), deviceWatchdog.end());
  rule.H(8).I(1).S("").S("");
  int result = 0;
  TRule read(nullptr, rule.bytes.data(), static_cast<int>(rule.bytes.size()), result);
  EXPECT_EQ(result, -1);
}

// Records and files written before rules could be disabled hold no Enabled field: they read
// as enabled, binary records whether the rule ends the buffer or another record follows it.
TEST(Rule, EnabledIsKeptAndAbsentMeansEnabled) {
  TRule disabled(nullptr);
  disabled.Name = "off";
  disabled.Enabled = 0;
  int result = 0;
  const auto bytes = disabled.Bytes();
  TRule copy(nullptr, bytes.data(), static_cast<int>(bytes.size()), result);
  ASSERT_EQ(result, static_cast<int>(bytes.size()));
  EXPECT_EQ(copy.Enabled, 0);
  pugi::xml_document document;
  disabled.StoreXml(document, "Rule");
  TRule loaded(nullptr, document.child("Rule"), result);
  EXPECT_EQ(loaded.Enabled, 0);

  // The same rule as an older program writes it: everything up to the action.
  TRule old(nullptr);
  old.Name = "old";
  ItemBytes rule;
  rule.H(2).I(7).I(ctAlert).I(atNone).S("old");
  const auto condition = old.Condition().Bytes();
  const auto action = old.Action().Bytes();
  rule.bytes.insert(rule.bytes.end(), condition.begin(), condition.end());
  rule.bytes.insert(rule.bytes.end(), action.begin(), action.end());
  const size_t oldSize = rule.bytes.size();
  // The old rule ends at oldSize. Reading with or without the following header must stop there,
  // and Enabled must come out as 1 even though the reader started at 0.
  rule.H(21);  // what follows in a test request: the event record's header
  for (const size_t length : {oldSize, rule.bytes.size()}) {
    TRule read(nullptr);
    read.Enabled = 0;
    EXPECT_EQ(read.ReadBinary(rule.bytes.data(), static_cast<int>(length)),
              static_cast<int>(oldSize));
    EXPECT_EQ(read.Enabled, 1) << length;
    EXPECT_EQ(read.ID, 7);
  }
  EXPECT_EQ(RuleFromXml("<Rule><Name>old</Name></Rule>")->Enabled, 1);
}

TEST(Rule, ReadingConstructorsStartFromAnEmptyName) {
  // A new rule gets a placeholder name, but a rule read from XML starts empty, so a file without
  // Name gives "".
  EXPECT_EQ(TRule(nullptr).Name, "<Enter new rule name>");
  const auto rule = RuleFromXml("<Rule><ID>4</ID></Rule>");
  EXPECT_EQ(rule->ID, 4);
  EXPECT_EQ(rule->Name, "");
}

TEST(RuleXml, RuleWithoutConditionAndActionKeepsTheirDefaults) {
  const auto rule = RuleFromXml(
      "<Rule><ID>3</ID><ConditionType>0</ConditionType><ActionType>1</ActionType>"
      "<Name>no children</Name></Rule>");
  // Without Condition and Action elements, the objects keep the values their constructors give.
  const auto& alert = static_cast<TAlertCondition&>(rule->Condition());
  const auto& out = static_cast<TOutAction&>(rule->Action());
  EXPECT_EQ(alert.SensName, "<Enter sensor name>");
  EXPECT_EQ(alert.Edge, 3);
  EXPECT_EQ(out.IP, "<Enter IP address>");
  EXPECT_EQ(out.Port, 80);
  EXPECT_EQ(out.OutID, 151);
  EXPECT_EQ(out.OutValue, 1);
}

TEST(RuleXml, AbsentChildElementsTakeTheFileDefaultsNotTheConstructorDefaults) {
  const auto rule = RuleFromXml(
      "<Rule><ConditionType>1</ConditionType><ActionType>1</ActionType>"
      "<Condition><Period>x</Period></Condition><Action/></Rule>");
  const auto& watchdog = static_cast<TDevWDCondition&>(rule->Condition());
  // Inside a present element, a missing child reads as 0 or "". The exceptions are DelayValue 15,
  // Edge 3 and PopupEnable 1.
  EXPECT_EQ(watchdog.Period, 0) << "non-numeric text reads as 0";
  EXPECT_EQ(watchdog.DelayValue, 15);
  EXPECT_EQ(watchdog.Edge, 3);
  EXPECT_EQ(watchdog.DevError, 0);
  EXPECT_EQ(watchdog.InvokeAll, 0);
  const auto& out = static_cast<TOutAction&>(rule->Action());
  EXPECT_EQ(out.PopupEnable, 1);
  EXPECT_EQ(out.IP, "");
  EXPECT_EQ(out.Port, 0);
  EXPECT_EQ(out.OutID, 0);
  EXPECT_EQ(out.OutValue, 0);
}

TEST(RuleXml, ElementsAreWrittenInTheFileOrder) {
  TRule rule(nullptr);
  rule.ID = 1;
  rule.Name = "Hot <rack> & co";
  auto& alert = static_cast<TAlertCondition&>(rule.Condition());
  alert.SensName = "temp*";
  pugi::xml_document document;
  rule.StoreXml(document, "Rule");
  std::ostringstream text;
  document.save(text, "", pugi::format_raw | pugi::format_no_declaration);
  // Names are escaped, RangeValue is printed with six decimals, and Enabled comes last, after
  // Action.
  EXPECT_EQ(text.str(),
            "<Rule><ID>1</ID><ConditionType>0</ConditionType><ActionType>0</ActionType>"
            "<Name>Hot &lt;rack&gt; &amp; co</Name><Condition><Edge>3</Edge>"
            "<RangeValue>35.000000</RangeValue><Range>0</Range><SensName>temp*</SensName>"
            "<DevName></DevName><MAC></MAC><IP></IP></Condition><Action>"
            "<PopupEnable>1</PopupEnable><AlarmPopupMsg></AlarmPopupMsg>"
            "<NormalPopupMsg></NormalPopupMsg></Action><Enabled>1</Enabled></Rule>");
}

TEST(RuleXml, EveryConditionAndActionSurvivesTheFileForm) {
  for (int condition = 0; condition <= ctLast; ++condition) {
    for (int action = 0; action <= atLast; ++action) {
      TRule rule(nullptr);
      rule.ID = 10 * condition + action;
      // A name with non-ASCII characters and a popup text with a newline must both come back
      // unchanged from XML.
      rule.Name = "Sala serwerów °C";
      rule.SetConditionType(condition);
      rule.SetActionType(action);
      rule.Action().AlarmPopupMsg = "line 1\nline 2";
      // Poll conditions get one device and a RefActiv value, so their list is stored too.
      if (auto* poll = dynamic_cast<TPollCondition*>(&rule.Condition())) {
        poll->DevList.AddItem("127.0.0.2", 8080, 0);
        poll->RefActiv = 2;
      }
      pugi::xml_document document;
      rule.StoreXml(document, "Rule");
      int result = -1;
      TRule loaded(nullptr, document.child("Rule"), result);
      EXPECT_EQ(result, 0);
      // The two rules are compared through their binary forms, which cover every field of both
      // objects.
      EXPECT_EQ(loaded.Bytes(), rule.Bytes()) << "condition " << condition << ", action " << action;
    }
  }
}

TEST(Rule, LogLinePrefixesTheRuleName) {
  testing::FakeRuleOwner owner;
  TRule rule(&owner);
  rule.Name = "Door";
  rule.LogLine("Condition is valid");
  // The owner receives the line with "Name: " in front.
  EXPECT_EQ(owner.lines, std::vector<std::string>{"Door: Condition is valid"});
}

}  // namespace
}  // namespace korvane
