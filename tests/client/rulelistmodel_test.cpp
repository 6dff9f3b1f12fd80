// How a rule row is coloured: the watchdog states and alarm counts, the selection, and the
// alternating rows, as the list's model and delegate give them.
#include "rulelistmodel.h"

#include <QHeaderView>
#include <optional>

#include <gtest/gtest.h>

#include "recordtypes.h"
#include "ruleitemdelegate.h"

namespace korvane::testing {
namespace {

// state and alarmCount are the values passed to StateColour; colour is nullopt when the row should
// get no state colour at all.
struct ColourCase {
  int32_t state;
  int32_t alarmCount;
  std::optional<QRgb> colour;
};

TEST(RuleListModel, WatchdogColourFollowsStateAndAlarmCount) {
  const ColourCase cases[] = {
      {-1, 0, std::nullopt},
      {-1, 2, std::nullopt},  // not yet confirmed either way
      {0, 0, std::nullopt},
      {0, 1, TRuleListModel::kAttention},  // a device went bad, not yet confirmed
      {1, 0, TRuleListModel::kAttention},  // confirmed alarm, devices back
      {1, 1, TRuleListModel::kAlarm},
      {1, 3, TRuleListModel::kAlarm},
  };
  for (const ColourCase& test : cases) {
    // StateColour is static, so the table is checked without building a model.
    const std::optional<QColor> colour = TRuleListModel::StateColour(test.state, test.alarmCount);
    ASSERT_EQ(colour.has_value(), test.colour.has_value())
        << "state " << test.state << " count " << test.alarmCount;
    if (colour) {
      // rgb() puts 0xFF in the alpha byte, and the mask keeps only red, green and blue; for
      // example 0xFFRRGGBB becomes 0xRRGGBB, matching the constants, which are written without
      // alpha.
      EXPECT_EQ(colour->rgb() & 0xFFFFFF, *test.colour)
          << "state " << test.state << " count " << test.alarmCount;
    }
  }
}

// Three rules: a value watchdog in alarm, an alert rule, and a device watchdog in alarm whose
// devices are back.
class RuleRows : public ::testing::Test {
 protected:
  // Rule ids 1 to 3 take the condition types in the order of types, so row n holds id n + 1.
  void SetUp() override {
    const int32_t types[] = {ctValWD, ctAlert, ctDevWD};
    for (int32_t id = 1; id <= 3; ++id) {
      auto rule = std::make_unique<TRule>(nullptr);
      rule->ID = id;
      rule->SetConditionType(types[id - 1]);
      model.Append(std::move(rule));
    }
    // One TValueData is reused: state 1 with count 1 for rules 1 and 2, then count 0 for rule 3.
    // By the table above this gives kAlarm for row 0 and kAttention for row 2.
    TValueData alarm;
    alarm.State = 1;
    alarm.AlarmCount = 1;
    alarm.Value = -998.0;
    alarm.SensorName = "Temp";
    ASSERT_TRUE(model.SetValue(1, alarm));
    // SetValue succeeds for the alert rule, but the cases below show that row 1 still gets the
    // plain row colours.
    ASSERT_TRUE(model.SetValue(2, alarm)) << "an alert rule reports no watchdog state";
    alarm.AlarmCount = 0;
    ASSERT_TRUE(model.SetValue(3, alarm));
  }

  TRuleListModel model;
};

// An unselected row with a state colour uses it as background; a selected row uses kSelected as
// background and the state colour as text; row 1 has no state colour and shows the odd-row
// background or white selected text.
TEST_F(RuleRows, PlainRowsAlternateAndStateColoursFillTheBackgroundOrTheSelectedText) {
  struct RowCase {
    int row;
    bool selected;
    QRgb background;
    QRgb text;
  };
  const RowCase cases[] = {
      {0, false, TRuleListModel::kAlarm, 0x000000},
      {0, true, TRuleItemDelegate::kSelected, TRuleListModel::kAlarm},
      {1, false, TRuleItemDelegate::kOddRow, 0x000000},
      {1, true, TRuleItemDelegate::kSelected, 0xFFFFFF},
      {2, false, TRuleListModel::kAttention, 0x000000},
      {2, true, TRuleItemDelegate::kSelected, TRuleListModel::kAttention},
  };
  for (const RowCase& test : cases) {
    const auto colours = TRuleItemDelegate::RowColours(model.index(test.row, 0), test.selected);
    EXPECT_EQ(colours.Background.rgb() & 0xFFFFFF, test.background)
        << "row " << test.row << (test.selected ? " selected" : "");
    EXPECT_EQ(colours.Text.rgb() & 0xFFFFFF, test.text)
        << "row " << test.row << (test.selected ? " selected" : "");
  }
}

TEST_F(RuleRows, ColumnsAndNumbersFollowTheList) {
  EXPECT_EQ(model.data(model.index(0, 0), TRuleListModel::ConditionRole).toString(),
            QStringLiteral("Sensor Value Watchdog  -  Temp = device invalid"));
  EXPECT_EQ(model.data(model.index(2, 0), TRuleListModel::ConditionRole).toString(),
            QStringLiteral("Device Watchdog  -  0 device(s) / 0 invalid"));
  // Remove takes a rule id: after removing id 1, row 0 holds id 2 with number 1, so numbers follow
  // row positions and are not stored.
  ASSERT_TRUE(model.Remove(1));
  EXPECT_EQ(model.data(model.index(0, 0), TRuleListModel::NumberRole).toInt(), 1);
  EXPECT_EQ(model.data(model.index(0, 0), TRuleListModel::RuleIdRole).toInt(), 2);
  EXPECT_EQ(model.RowOf(3), 1);
  EXPECT_FALSE(model.Remove(1)) << "already gone";
  EXPECT_FALSE(model.SetValue(7, TValueData())) << "no such rule";
}

}  // namespace
}  // namespace korvane::testing
