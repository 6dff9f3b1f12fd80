/*
 * Exercises TDevList, whose items carry an address, port, alarm flag and status, and the macro
 * functions over a TRuleData event. ExpandMacros replaces upper-case, percent-delimited names one
 * table entry after another. Macros later in the table therefore expand inside values inserted by
 * earlier ones, but never inside their own values. MacroName and MacroNameList read the same
 * ordered table, and ReplaceMacro does the replacement of one name.
 */
#include <algorithm>
#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "devlist.h"
#include "macros.h"
#include "ruledata.h"

namespace korvane {
namespace {

TEST(DevList, ListTextJoinsItemsWithoutSeparatorsAtTheEnds) {
  TDevList list;
  // On an empty list every flag combination gives an empty text.
  EXPECT_EQ(list.ListText("; ", true, true), "");
  list.AddItem("a", 80, 0);
  list.AddItem("b", 80, 0);
  list.AddItem("c", 81, 0);
  // Items read "ip:port", with the separator only between them.
  EXPECT_EQ(list.ListText("; ", false, false), "a:80; b:80; c:81");
}

TEST(DevList, ListTextShowsTheStatusOfAlarmedItemsOrOfAll) {
  TDevList list;
  list.AddItem("127.11.1.20", 80, 1).SrcStatus = "sensor";
  list.AddItem("127.11.1.21", 80, 0).SrcStatus = "range";
  // The second flag adds " (status)". The third flag extends it from alarmed items only to every
  // item.
  EXPECT_EQ(list.ListText("; ", true, false), "127.11.1.20:80 (sensor); 127.11.1.21:80");
  EXPECT_EQ(list.ListText("; ", true, true), "127.11.1.20:80 (sensor); 127.11.1.21:80 (range)");
  EXPECT_EQ(list.ListText("\r\n", false, false), "127.11.1.20:80\r\n127.11.1.21:80");
}

TEST(DevList, AccessorsOutsideTheListGiveNeutralValues) {
  TDevList list;
  list.AddItem("x", 81, 1).SrcStatus = "device";
  EXPECT_EQ(list.IP(0), "x");
  EXPECT_EQ(list.Port(0), 81);
  EXPECT_EQ(list.Alarm(0), 1);
  EXPECT_EQ(list.SrcStatus(0), "device");
  // An index before the start or past the end gives empty texts, port 80, alarm 0 and a null item.
  for (int index : {-1, 1}) {
    EXPECT_EQ(list.IP(index), "");
    EXPECT_EQ(list.Port(index), 80);
    EXPECT_EQ(list.Alarm(index), 0);
    EXPECT_EQ(list.SrcStatus(index), "");
    EXPECT_EQ(list.Item(index), nullptr);
  }
}

TEST(DevList, AssignCopiesStoredFieldsAndAlarmButNotPollingState) {
  TDevList source;
  TDevItem& item = source.AddItem("127.10.0.1", 8080, 1);
  item.SrcStatus = "range";
  item.AlarmPending = 1;
  item.AlarmAt = 5.0;
  item.DevErr = 1;
  TDevList copy;
  copy.AddItem("old", 1, 0);
  // Assign drops the list's old items. For this one-item source it returns 1.
  EXPECT_EQ(copy.Assign(source), 1);
  const TDevItem& copied = *copy.Item(0);
  EXPECT_EQ(copied.IP, "127.10.0.1");
  EXPECT_EQ(copied.Port, 8080);
  EXPECT_EQ(copied.Alarm, 1);
  EXPECT_EQ(copied.SrcStatus, "range");
  EXPECT_EQ(copied.AlarmPending, 0);
  EXPECT_EQ(copied.AlarmAt, kNeverDateTime);
  // Pending alarm, alarm time and device error are reset rather than copied. Alarm is copied, so
  // AlarmCount still counts the item.
  EXPECT_EQ(copied.DevErr, 0);
  EXPECT_EQ(copy.AlarmCount(), 1);
}

class Macros : public ::testing::Test {
 protected:
  TRuleData event{esTrap, ekSensorTrap};
};

TEST_F(Macros, PlainTextsAndUnknownCasesStayAsTheyAre) {
  event.RuleName = "r";
  event.IP = "127.10.0.5";
  EXPECT_EQ(ExpandMacros("", event), "");
  EXPECT_EQ(ExpandMacros("no macro here", event), "no macro here");
  // Names are case-sensitive, and a lone '%' is plain text.
  EXPECT_EQ(ExpandMacros("%rulename% %Ip% 100%", event), "%rulename% %Ip% 100%");
  EXPECT_EQ(ExpandMacros("%IP% / %IP%", event), "127.10.0.5 / 127.10.0.5");
}

TEST_F(Macros, ValuesAreExpandedOnlyByLaterMacros) {
  event.RuleName = "Rule %RULENAME%";
  // The value holds its own macro, which is not expanded again.
  EXPECT_EQ(ExpandMacros("%RULENAME%", event), "Rule %RULENAME%");

  event.RuleName = "at %IP%";
  event.IP = "127.10.0.7";
  event.SensorName = "probe %RULENAME%";
  // IP comes after RULENAME in the table, so it expands inside the rule name's value. RULENAME
  // comes before SENSORNAME, so the sensor name keeps "%RULENAME%".
  EXPECT_EQ(ExpandMacros("%RULENAME% %SENSORNAME%", event), "at 127.10.0.7 probe %RULENAME%");
}

TEST_F(Macros, EveryFieldHasItsMacro) {
  event.RuleName = "rule";
  event.SensorName = "sensor";
  event.IP = "ip";
  event.Value = "23.5";
  event.State = "alarm";
  event.MAC = "mac";
  EXPECT_EQ(ExpandMacros("%RULENAME%|%SENSORNAME%|%IP%|%VALUE%|%STATE%|%MAC%", event),
            "rule|sensor|ip|23.5|alarm|mac");
}

TEST_F(Macros, EmptyDeviceListsGiveZeroCountsAndEmptyTexts) {
  EXPECT_EQ(ExpandMacros("%NEW_INV_COUNT% %NEW_OK_COUNT% %DEVICE_COUNT% %DEVICE_INV_COUNT%", event),
            "0 0 0 0");
  // The LIST and LINE macros of empty lists insert nothing.
  EXPECT_EQ(ExpandMacros("[%NEW_INV_LIST%%NEW_INV_LINE%%NEW_OK_LIST%%NEW_OK_LINE%"
                         "%DEVICE_LIST%%DEVICE_LINE%]",
                         event),
            "[]");
}

TEST_F(Macros, DeviceListsCarryTheStatusWhereTheyShould) {
  event.NewInvalid.AddItem("a", 80, 1).SrcStatus = "device";
  event.NewInvalid.AddItem("b", 81, 0).SrcStatus = "sensor";
  event.NewOk.AddItem("c", 80, 0).SrcStatus = "range";
  event.Devices.AddItem("a", 80, 1);  // in alarm with an empty status
  event.Devices.AddItem("c", 80, 0).SrcStatus = "range";

  // The NEW_INV macros show the status of every item, alarmed or not, LIST joins with CRLF, and
  // LINE joins with "; ".
  EXPECT_EQ(ExpandMacros("%NEW_INV_COUNT%: %NEW_INV_LINE%", event),
            "2: a:80 (device); b:81 (sensor)");
  EXPECT_EQ(ExpandMacros("%NEW_INV_LIST%", event), "a:80 (device)\r\nb:81 (sensor)");
  // The NEW_OK macros show no status.
  EXPECT_EQ(ExpandMacros("%NEW_OK_COUNT%: %NEW_OK_LIST%|%NEW_OK_LINE%", event), "1: c:80|c:80");
  // The DEVICE macros show status only for alarmed items, so an empty status still gives "()".
  // DEVICE_INV_COUNT counts the alarmed items, here 1 of 2.
  EXPECT_EQ(ExpandMacros("%DEVICE_INV_COUNT%/%DEVICE_COUNT%: %DEVICE_LINE%", event),
            "1/2: a:80 (); c:80");
  EXPECT_EQ(ExpandMacros("%DEVICE_LIST%", event), "a:80 ()\r\nc:80");
}

TEST(MacroNames, TableOrderAndBounds) {
  EXPECT_EQ(MacroName(0), "%RULENAME%");
  EXPECT_EQ(MacroName(15), "%DEVICE_LINE%");
  EXPECT_EQ(MacroName(21), "%ACK_COMMENT%");
  // The table has 22 names, at indices 0 to 21, and any other index gives "".
  EXPECT_EQ(MacroName(22), "");
  EXPECT_EQ(MacroName(-1), "");
  const std::string list = MacroNameList();
  EXPECT_TRUE(list.starts_with("%RULENAME%, %SENSORNAME%, %IP%, ")) << list;
  EXPECT_TRUE(
      list.ends_with(", %DEVICE_LINE%, %ALARM_ID%, %ALARM_FIRST%, %ALARM_COUNT%, "
                     "%ALARM_AGE%, %ACK_BY%, %ACK_COMMENT%"))
      << list;
  // The list joins all 22 names with ", ", hence 21 commas.
  EXPECT_EQ(std::count(list.begin(), list.end(), ','), 21);
}

TEST_F(Macros, AlarmMacrosTellTheEventsAlarmAndAreEmptyWithoutOne) {
  const std::string text = "#%ALARM_ID% x%ALARM_COUNT% for %ALARM_AGE% by %ACK_BY%: %ACK_COMMENT%";
  // With no alarm set on the event, every alarm macro is empty.
  EXPECT_EQ(ExpandMacros(text, event), "# x for  by : ");
  event.Alarm.ID = 17;
  event.Alarm.Count = 4;
  event.Alarm.AgeSeconds = 2 * 86400 + 3 * 3600 + 5 * 60 + 9.7;
  event.Alarm.AckBy = "administrator";
  event.Alarm.AckComment = "on it: %IP%";  // inserted values are not expanded again
  // The age is written as "2d 3:05:09": days only when there is at least one, minutes and seconds
  // in two digits, and the .7 dropped. ACK_COMMENT is last in the table, so its "%IP%" stays.
  EXPECT_EQ(ExpandMacros(text, event), "#17 x4 for 2d 3:05:09 by administrator: on it: %IP%");
  event.Alarm.AgeSeconds = 59;
  EXPECT_EQ(ExpandMacros("%ALARM_AGE%", event), "0:00:59");
  // Local time of the first raise.
  event.Alarm.FirstSeen = 1700000000.0;
  // The expected text is formatted from the same instant in local time, so the test holds in any
  // time zone.
  const std::time_t seconds = 1700000000;
  std::tm local{};
  ::localtime_r(&seconds, &local);
  char expected[32];
  std::strftime(expected, sizeof expected, "%Y-%m-%d %H:%M:%S", &local);
  EXPECT_EQ(ExpandMacros("%ALARM_FIRST%", event), expected);
}

TEST(ReplaceMacro, ReplacesEveryOccurrenceButNeverInsideAnInsertedValue) {
  // The search resumes after each inserted value, so a replacement containing the name is not
  // expanded again and cannot loop.
  EXPECT_EQ(ReplaceMacro("%IP%:%IP%", "%IP%", "%IP%%IP%"), "%IP%%IP%:%IP%%IP%");
  EXPECT_EQ(ReplaceMacro("http://%IP%/", "%IP%", ""), "http:///");
  // An empty name leaves the text unchanged.
  EXPECT_EQ(ReplaceMacro("x", "", "y"), "x");
}

}  // namespace
}  // namespace korvane
