// Trying the edited rule on the service's recent traps: the real service replays the traps
// snmptrap sent it through the rule as it stands in the editor, and the editor lists them.
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "editorsupport.h"
#include "eventually.h"
#include "global.h"
#include "occurrences.h"
#include "rule.h"
#include "ruleeditorhost.h"
#include "snmptool.h"
#include "trypanel.h"
#include "tryresult.h"

namespace korvane::testing {
namespace {

std::string SensorTrap(const std::string& sensor, int tenths) {
  const std::string e = "1.3.6.1.4.1.32473";
  return "'' " + e + ".1.2.0.2 " + e + ".1.1.1.0 s 'Rack A' " + e + ".1.1.6.0 s '" + sensor + "' " +
         e + ".1.1.7.0 i " + std::to_string(tenths) + " " + e + ".1.1.8.0 s alarm " + e +
         ".1.1.9.0 s C";
}

QString Cell(const QWidget& form, int row, int column) {
  const auto& list = Find<QTreeWidget>(form, "TryList");
  return row < list.topLevelItemCount() ? list.topLevelItem(row)->text(column) : QString();
}

using TryPanel = EditorTest;

TEST_F(TryPanel, EditedPatternIsTriedOnRecentTrapsAndTheHitsListed) {
  const std::string snmp = service.Folder() + "/snmp";
  std::filesystem::create_directories(snmp);
  for (const auto& [sensor, tenths] : {std::pair{"Temperature", 415}, std::pair{"Humidity", 600},
                                       std::pair{"Temperature 2", 380}}) {
    ASSERT_EQ(RunSnmpTool(snmp, "snmptrap", "-v 2c -c public", service.TrapPort(),
                          SensorTrap(sensor, tenths)),
              0);
  }
  ASSERT_TRUE(Eventually([&] { return Occurrences(service.Log(), "TRAP received") == 3; }));

  TRule rule(nullptr);
  rule.Name = "Hot";
  QString firstSummary;
  ModalScript script;
  script
      .On<TEditRuleForm>([&](TEditRuleForm& form) {
        SetControl(form, "SensEdit", "temp*");
        SetControl(form, "EventAlarmMsgEdit", "%SENSORNAME% at %VALUE%");
        Find<QPushButton>(form, "TryButton").click();
      })
      // The first answer is in; then a second try with the pattern edited again.
      .On<TEditRuleForm>(
          [&](TEditRuleForm& form) {
            firstSummary = ControlValue(form, "TrySummaryLabel");
            EXPECT_EQ(Cell(form, 0, 3), "Temperature");
            EXPECT_EQ(Cell(form, 0, 4), "41.5 C");
            EXPECT_EQ(Cell(form, 0, 6), "pop-up: Temperature at 41.5");
            EXPECT_EQ(Cell(form, 1, 3), "Temperature 2");
            SetControl(form, "SensEdit", "hum*");
            Find<QPushButton>(form, "TryButton").click();
          },
          [](TEditRuleForm& form) {
            return Find<QTreeWidget>(form, "TryList").topLevelItemCount() == 2;
          })
      .On<TEditRuleForm>(
          [&](TEditRuleForm& form) {
            EXPECT_EQ(ControlValue(form, "TrySummaryLabel"),
                      "Would fire on 1 of the 3 recent traps. Not on the others: 2 sensor name "
                      "pattern.");
            Find<QPushButton>(form, "CancelBitBtn").click();
          },
          [](TEditRuleForm& form) { return Cell(form, 0, 3) == "Humidity"; });
  RunEditor(rule, 0, script);
  EXPECT_EQ(firstSummary,
            "Would fire on 2 of the 3 recent traps. Not on the others: 1 sensor name pattern.");
  // Nothing ran: the service logged no firing and no rule was added.
  EXPECT_EQ(service.Log().find("Condition is valid"), std::string::npos);
  EXPECT_EQ(Occurrences(service.Log(), "TRAP received"), 3u);
}

TEST_F(TryPanel, RulesThatTakeNoTrapsAreNotSent) {
  TRule rule(nullptr);
  ModalScript script;
  script.On<TEditRuleForm>([&](TEditRuleForm& form) {
    SetControl(form, "ConditionComboBox", "4");  // service start
    host.Sent.clear();
    Find<QPushButton>(form, "TryButton").click();
    EXPECT_TRUE(host.Sent.empty());
    EXPECT_EQ(ControlValue(form, "TrySummaryLabel"),
              "Only rules on SNMP traps (sensor alerts, device power-ups) can be tried on traps.");
    Find<QPushButton>(form, "CancelBitBtn").click();
  });
  RunEditor(rule, 0, script);
}

// A connection that takes every request; the answers are the test's to give.
class AcceptingHost : public TRuleEditorHost {
 public:
  bool SendToService(int32_t, const TPersist&) override { return true; }
  const TGlobal& Global() const override { return global_; }
  void ShowGlobalSettings(int) override {}

 private:
  TGlobal global_;
};

TTryResult OneHit(const std::string& sensor) {
  TTryResult result;
  result.Tried = 1;
  result.Fired = 1;
  TTryHit hit;
  hit.SensorName = sensor;
  result.Hits.push_back(hit);
  return result;
}

// Answers come in the order of the tries; those that no longer match the editor's rule, or
// that will never come, must not hold back the answer to the try the user waits for.
TEST(TryPanelAnswers, OnlyTheAnswerToTheLatestTryIsShown) {
  AcceptingHost host;
  TTryPanel panel(host, [](TRule& draft) {
    draft.SetConditionType(ctAlert);
    return true;
  });
  auto& tryButton = Find<QPushButton>(panel, "TryButton");

  // Two tries in a row: the first answer is passed over, the second shown.
  tryButton.click();
  tryButton.click();
  panel.ShowResult(OneHit("first"));
  EXPECT_EQ(Cell(panel, 0, 3), "");
  panel.ShowResult(OneHit("second"));
  EXPECT_EQ(Cell(panel, 0, 3), "second");

  // A rule opened anew: the answer to the try before it is not the new rule's.
  tryButton.click();
  panel.Clear();
  tryButton.click();
  panel.ShowResult(OneHit("old rule"));
  EXPECT_EQ(Cell(panel, 0, 3), "");
  panel.ShowResult(OneHit("new rule"));
  EXPECT_EQ(Cell(panel, 0, 3), "new rule");

  // The connection is lost before the answer: the try on the next connection is answered.
  tryButton.click();
  panel.ConnectionLost();
  EXPECT_EQ(ControlValue(panel, "TrySummaryLabel"),
            "The connection to the service was lost before it answered.");
  tryButton.click();
  panel.ShowResult(OneHit("reconnected"));
  EXPECT_EQ(Cell(panel, 0, 3), "reconnected");
}

}  // namespace
}  // namespace korvane::testing
