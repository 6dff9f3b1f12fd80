// The pop-up's list of events and alarms: an alarm's events share its row, and the bound lets
// acknowledged rows go first and unacknowledged alarms last.
#include "eventlistmodel.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

TAlarm MakeAlarm(int32_t id, const std::string& source, const std::string& ackBy = {}) {
  TAlarm alarm;
  alarm.ID = id;
  alarm.RuleID = 1;
  alarm.RuleName = "Hot";
  alarm.IP = "127.0.0.1";
  alarm.Source = source;
  alarm.AckBy = ackBy;
  return alarm;
}

std::unique_ptr<TRuleData> MakeEvent(const std::string& source, const std::string& state) {
  auto event = std::make_unique<TRuleData>(0, 0);
  event->RuleName = "Hot";
  event->IP = "127.0.0.1";
  event->SensorName = source;
  event->State = state;
  return event;
}

QStringList Sources(const TEventListModel& model) {
  QStringList sources;
  for (int row = 0; row < model.rowCount(); ++row) {
    const TAlarm* alarm = model.Alarm(row);
    sources << QString::fromStdString(model.Event(row)->SensorName) +
                   (alarm == nullptr ? QString() : QStringLiteral("#%1").arg(alarm->ID));
  }
  return sources;
}

TEST(TrayEventList, AnAlarmsEventsShareItsRowInEitherOrder) {
  TEventListModel model;
  // The alarm first, then its event; an event first, then its alarm.
  model.UpdateAlarm(MakeAlarm(1, "Temperature"));
  EXPECT_EQ(model.Append(MakeEvent("Temperature", "alarm"), 1), 0);
  EXPECT_EQ(model.Append(MakeEvent("Humidity", "alarm"), 1), 1);
  EXPECT_EQ(model.UpdateAlarm(MakeAlarm(2, "Humidity")), 1);
  // The same sensor of another rule, and an event that is no alarm, get rows of their own.
  model.Append(MakeEvent("Temperature", "alarm"), 2);
  model.Append(MakeEvent("Temperature", "start"), 1);
  EXPECT_EQ(Sources(model),
            QStringList({"Temperature#1", "Humidity#2", "Temperature", "Temperature"}));
  EXPECT_EQ(model.UnacknowledgedCount(), 2);

  TAlarm cleared = MakeAlarm(1, "Temperature");
  cleared.Open = 0;
  model.UpdateAlarm(cleared);
  EXPECT_EQ(model.Append(MakeEvent("Temperature", "normal"), 1), 0) << "its clearing event too";
  EXPECT_TRUE(model.index(0).data().toString().startsWith("[cleared, unacknowledged] "));
  // Acknowledged alarms that were never listed stay out; a removed alarm's row goes.
  EXPECT_EQ(model.UpdateAlarm(MakeAlarm(3, "Door", "operator")), -1);
  TAlarm removed = MakeAlarm(2, "Humidity");
  removed.Transition = alRemoved;
  model.UpdateAlarm(removed);
  EXPECT_EQ(Sources(model), QStringList({"Temperature#1", "Temperature", "Temperature"}));
  model.Clear();
  EXPECT_EQ(Sources(model), QStringList({"Temperature#1"}));
}

TEST(TrayEventList, TheBoundDropsAcknowledgedRowsFirstThenEventsThenAlarms) {
  TEventListModel model(nullptr, 3);
  model.UpdateAlarm(MakeAlarm(1, "a"));
  model.Append(MakeEvent("event", "start"));
  model.UpdateAlarm(MakeAlarm(2, "b"));
  model.UpdateAlarm(MakeAlarm(2, "b", "operator"));
  model.UpdateAlarm(MakeAlarm(3, "c"));
  EXPECT_EQ(Sources(model), QStringList({"a#1", "event", "c#3"})) << "the acknowledged one went";
  model.UpdateAlarm(MakeAlarm(4, "d"));
  EXPECT_EQ(Sources(model), QStringList({"a#1", "c#3", "d#4"})) << "then the event";
  model.UpdateAlarm(MakeAlarm(5, "e"));
  EXPECT_EQ(Sources(model), QStringList({"c#3", "d#4", "e#5"})) << "then the oldest alarm";
}

}  // namespace
}  // namespace korvane
