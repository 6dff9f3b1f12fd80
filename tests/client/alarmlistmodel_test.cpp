// The alarm table of the client and what its view lets through: rows follow the pushed
// changes by alarm ID, the kind filter and the find field, sorting by number and by text,
// and the muted column following the mutes in force.
#include "alarmlistmodel.h"

#include <gtest/gtest.h>

#include "alarmfiltermodel.h"

namespace korvane {
namespace {

TAlarm MakeAlarm(int32_t id, const std::string& source, bool open, const std::string& ackBy,
                 int32_t count = 1) {
  TAlarm alarm;
  alarm.ID = id;
  alarm.RuleID = id * 10;
  alarm.RuleName = "Rule " + std::to_string(id);
  alarm.IP = "127.0.0." + std::to_string(id);
  alarm.Source = source;
  alarm.Open = open ? 1 : 0;
  alarm.AckBy = ackBy;
  alarm.Count = count;
  alarm.FirstSeen = 1.7e9 + id;
  alarm.LastSeen = 1.7e9 + id;
  return alarm;
}

QStringList Sources(const QAbstractItemModel& model) {
  QStringList sources;
  for (int row = 0; row < model.rowCount(); ++row) {
    sources << model.index(row, TAlarmListModel::SourceColumn).data().toString();
  }
  return sources;
}

TEST(AlarmListModel, RowsFollowChangesByIdAndTheCountsFollowTheStates) {
  TAlarmListModel model;
  model.UpdateAll({MakeAlarm(1, "a", true, ""), MakeAlarm(2, "b", true, "op"),
                   MakeAlarm(3, "c", false, ""), MakeAlarm(4, "d", false, "op")});
  EXPECT_EQ(model.OpenCount(), 2);
  EXPECT_EQ(model.UnacknowledgedCount(), 2);

  TAlarm gone = MakeAlarm(2, "b", true, "op");
  gone.Transition = alRemoved;
  model.Update(gone);
  ASSERT_EQ(model.rowCount(), 3);
  EXPECT_EQ(model.RowOf(2), -1);
  // The rows behind the removed one moved up: a change finds its row still.
  model.Update(MakeAlarm(4, "d, again", true, ""));
  EXPECT_EQ(Sources(model), QStringList({"a", "c", "d, again"}));
  EXPECT_EQ(model.RowOf(4), 2);
  EXPECT_EQ(model.OpenCount(), 2);
  EXPECT_EQ(model.UnacknowledgedCount(), 3);
  model.Update(gone);  // unknown by now: nothing happens
  EXPECT_EQ(model.rowCount(), 3);
}

TEST(AlarmFilterModel, KindsAndTextLetThroughWhatTheyName) {
  TAlarmListModel model;
  model.UpdateAll({MakeAlarm(1, "open", true, ""), MakeAlarm(2, "acknowledged", true, "op"),
                   MakeAlarm(3, "cleared", false, ""), MakeAlarm(4, "closed", false, "op")});
  TAlarmFilterModel shown;
  shown.setSourceModel(&model);
  shown.sort(TAlarmListModel::IdColumn);
  const struct {
    TAlarmFilterModel::Kind Kind;
    QString Text;
    QStringList Expected;
  } cases[] = {
      {TAlarmFilterModel::Kind::Open, {}, {"open", "acknowledged"}},
      {TAlarmFilterModel::Kind::Unacknowledged, {}, {"open", "cleared"}},
      {TAlarmFilterModel::Kind::All, {}, {"open", "acknowledged", "cleared", "closed"}},
      {TAlarmFilterModel::Kind::All, QStringLiteral("  CLOSED "), {"closed"}},
      // Every column counts: the device address of alarm 3, the state text of alarm 2.
      {TAlarmFilterModel::Kind::All, QStringLiteral("127.0.0.3"), {"cleared"}},
      {TAlarmFilterModel::Kind::Open, QStringLiteral("Acknowledged"), {"acknowledged"}},
      {TAlarmFilterModel::Kind::Unacknowledged, QStringLiteral("nothing"), {}},
  };
  for (const auto& test : cases) {
    shown.SetKind(test.Kind);
    shown.SetText(test.Text);
    EXPECT_EQ(Sources(shown), test.Expected)
        << static_cast<int>(test.Kind) << " " << test.Text.toStdString();
  }
  // A change moves an alarm in or out as it comes.
  shown.SetKind(TAlarmFilterModel::Kind::Unacknowledged);
  shown.SetText({});
  model.Update(MakeAlarm(1, "open", true, "op"));
  EXPECT_EQ(Sources(shown), QStringList({"cleared"}));
}

TEST(AlarmFilterModel, SortsNumbersAsNumbersAndTextsWithoutCase) {
  TAlarmListModel model;
  model.UpdateAll({MakeAlarm(1, "beta", true, "", 10), MakeAlarm(2, "Alpha", true, "", 2),
                   MakeAlarm(3, "gamma", true, "", 9)});
  TAlarmFilterModel shown;
  shown.setSourceModel(&model);
  shown.sort(TAlarmListModel::CountColumn);
  EXPECT_EQ(Sources(shown), QStringList({"Alpha", "gamma", "beta"}));
  shown.sort(TAlarmListModel::SourceColumn, Qt::DescendingOrder);
  EXPECT_EQ(Sources(shown), QStringList({"gamma", "beta", "Alpha"}));
}

TEST(AlarmListModel, TheMutedColumnFollowsTheMutesInForce) {
  TAlarmListModel model;
  model.UpdateAll({MakeAlarm(1, "a", true, ""), MakeAlarm(2, "b", true, "")});
  TAlarmMute byRule;
  byRule.ID = 1;
  byRule.RuleID = 10;  // alarm 1's rule
  byRule.Until = 1.8e9;
  TAlarmMute byDevice;
  byDevice.ID = 2;
  byDevice.DevicePattern = "127.0.0.?";
  byDevice.Until = 1.8e9;
  const auto muted = [&](int row) {
    return model.index(row, TAlarmListModel::MutedColumn).data().toString();
  };
  TMuteList mutes;
  mutes.Mutes = {byRule};
  model.SetMutes(mutes);
  EXPECT_EQ(muted(0), QStringLiteral("until ") + AlarmTimeText(1.8e9));
  EXPECT_EQ(muted(1), "");
  mutes.Mutes = {byDevice};
  model.SetMutes(mutes);
  EXPECT_NE(muted(0), "");
  EXPECT_NE(muted(1), "");
  model.SetMutes(TMuteList());
  EXPECT_EQ(muted(0), "");
  // The find field sees the change too.
  EXPECT_FALSE(model.index(0, 0).data(TAlarmListModel::SearchRole).toString().contains("until"));
}

}  // namespace
}  // namespace korvane
