// The rule list as an operator with hundreds of rules uses it, against the real service:
// finding, filtering and sorting, working on several rules at once (duplicate, copy and
// paste, remove, enable and disable), the jump from a log line to its rule, and logging out.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCollator>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTreeView>
#include <filesystem>
#include <fstream>
#include <string>

#include "alertcondition.h"
#include "clientwindow.h"
#include "controlclient.h"
#include "logview.h"
#include "recordtypes.h"
#include "ruledata.h"
#include "rulefiltermodel.h"
#include "snmptool.h"

namespace korvane::testing {
namespace {

constexpr int kManyRules = 500;

// `count` rules in the rules file: "Rack N", every third a device watchdog, every fifth
// disabled, actions in turn.
void WriteManyRules(const std::string& path, int count) {
  std::ofstream file(path);
  file << "<?xml version=\"1.0\" encoding=\"utf-8\"?><Rules>";
  for (int id = 1; id <= count; ++id) {
    const int condition = id % 3 == 0 ? ctDevWD : ctAlert;
    const int action = id % 9;
    file << "<Rule><ID>" << id << "</ID><ConditionType>" << condition
         << "</ConditionType><ActionType>" << action << "</ActionType><Name>Rack " << id
         << "</Name><Condition><SensName>probe-" << id << "</SensName><Period>0</Period>"
         << "</Condition><Action/><Enabled>" << (id % 5 == 0 ? 0 : 1) << "</Enabled></Rule>";
  }
  file << "</Rules>";
}

class RuleList : public ClientWindow {
 protected:
  QTreeView& List() const { return *Control<QTreeView>(*form, "ListBox"); }
  const QAbstractItemModel& Shown() const { return *List().model(); }
  QString ShownText(int row, int column) const {
    return Shown().index(row, column).data().toString();
  }
  // Selects the rows of the rules named in `names`, as Ctrl+clicks would.
  void Select(const QStringList& names) {
    List().clearSelection();
    for (int row = 0; row < Shown().rowCount(); ++row) {
      if (names.contains(ShownText(row, TRuleListModel::NameColumn))) {
        List().selectionModel()->select(Shown().index(row, 0),
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
        List().selectionModel()->setCurrentIndex(Shown().index(row, 0),
                                                 QItemSelectionModel::NoUpdate);
      }
    }
  }
  // A key on the focused list, as the keyboard sends it.
  void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    List().setFocus();
    QTest::keyClick(&List(), key, modifiers);
  }
  int RowOfName(const QString& name) const {
    for (int row = 0; row < Rules().rowCount(); ++row) {
      if (RuleText(row, TRuleListModel::NameRole) == name) {
        return row;
      }
    }
    return -1;
  }
  const TRule* RuleNamed(const QString& name) const { return Rules().RuleAt(RowOfName(name)); }

  std::string snmpDir_;
};

// Whether the shown rows of `column` follow `order`: numbers as numbers, texts as words with
// numbers in them ("Rack 9" before "Rack 10"), case not mattering.
bool Sorted(const QAbstractItemModel& shown, int column, Qt::SortOrder order, std::string& why) {
  QCollator words;
  words.setNumericMode(true);
  words.setCaseSensitivity(Qt::CaseInsensitive);
  const auto compare = [&](const QVariant& a, const QVariant& b) {
    if (a.typeId() == QMetaType::Int) {
      return a.toInt() < b.toInt() ? -1 : a.toInt() > b.toInt() ? 1 : 0;
    }
    return words.compare(a.toString(), b.toString());
  };
  for (int row = 1; row < shown.rowCount(); ++row) {
    const QVariant above = shown.index(row - 1, column).data(TRuleListModel::SortRole);
    const QVariant below = shown.index(row, column).data(TRuleListModel::SortRole);
    const int order12 = compare(above, below);
    if (order == Qt::AscendingOrder ? order12 > 0 : order12 < 0) {
      why = "rows " + std::to_string(row - 1) + " and " + std::to_string(row) + ": " +
            above.toString().toStdString() + " / " + below.toString().toStdString();
      return false;
    }
  }
  return true;
}

TEST_F(RuleList, HundredsOfRulesAreFoundFilteredAndSortedByEachColumn) {
  WriteManyRules(service.RulesPath(), kManyRules);
  StartService(false);
  OpenWindow();
  ASSERT_TRUE(WaitUntil([&] { return Rules().rowCount() == kManyRules && form->LoggedIn(); },
                        std::chrono::seconds(30)))
      << Diagnosis();
  EXPECT_EQ(Control<QLabel>(*form, "FilterCountLabel")->text(), "500 rules");

  // A text: in the name, condition, action, state or number; case does not matter.
  Control<QLineEdit>(*form, "FindEdit")->setText("RACK 42");
  QStringList found;
  for (int row = 0; row < Shown().rowCount(); ++row) {
    found << ShownText(row, TRuleListModel::NameColumn);
  }
  EXPECT_EQ(found,
            (QStringList{"Rack 42", "Rack 420", "Rack 421", "Rack 422", "Rack 423", "Rack 424",
                         "Rack 425", "Rack 426", "Rack 427", "Rack 428", "Rack 429"}));
  EXPECT_EQ(Control<QLabel>(*form, "FilterCountLabel")->text(), "11 of 500 rules");
  Control<QLineEdit>(*form, "FindEdit")->setText("probe-7");  // the condition's text
  // Alert rules 7 and 70 to 79 show the pattern; 72, 75 and 78 are watchdogs, which do not.
  EXPECT_EQ(Shown().rowCount(), 8);
  Control<QLineEdit>(*form, "FindEdit")->clear();

  // The type and state filters, alone and together.
  auto* conditions = Control<QComboBox>(*form, "ConditionFilterComboBox");
  auto* states = Control<QComboBox>(*form, "StateFilterComboBox");
  conditions->setCurrentIndex(1 + ctDevWD);
  EXPECT_EQ(Shown().rowCount(), kManyRules / 3);
  states->setCurrentIndex(1 + static_cast<int>(TRuleState::Disabled));
  EXPECT_EQ(Shown().rowCount(), kManyRules / 15) << "watchdogs that are disabled";
  conditions->setCurrentIndex(0);
  EXPECT_EQ(Shown().rowCount(), kManyRules / 5);
  for (int row = 0; row < Shown().rowCount(); ++row) {
    EXPECT_EQ(ShownText(row, TRuleListModel::StateColumn), "Disabled");
  }
  states->setCurrentIndex(0);
  Control<QComboBox>(*form, "ActionFilterComboBox")->setCurrentIndex(1 + atEmail);
  EXPECT_EQ(Shown().rowCount(), 55);  // ids 8, 17, ... 494
  Control<QComboBox>(*form, "ActionFilterComboBox")->setCurrentIndex(0);

  // A click on a column's title sorts by it, a second click the other way; numbers sort as
  // numbers and states by urgency.
  QHeaderView& header = *List().header();
  for (int column = 0; column < TRuleListModel::ColumnCount; ++column) {
    SCOPED_TRACE(Shown().headerData(column, Qt::Horizontal).toString().toStdString());
    const QPoint title(header.sectionViewportPosition(column) + 5, header.height() / 2);
    for (const Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
      QTest::mouseClick(header.viewport(), Qt::LeftButton, Qt::NoModifier, title);
      ASSERT_EQ(header.sortIndicatorSection(), column);
      ASSERT_EQ(header.sortIndicatorOrder(), order);
      std::string why;
      EXPECT_TRUE(Sorted(Shown(), column, order, why)) << why;
    }
  }
  // Numbers are numbers: rule 9 before rule 10.
  header.setSortIndicator(TRuleListModel::IdColumn, Qt::AscendingOrder);
  EXPECT_EQ(ShownText(8, TRuleListModel::IdColumn), "9");
  EXPECT_EQ(ShownText(9, TRuleListModel::IdColumn), "10");
}

TEST_F(RuleList, DuplicatePasteRemoveAndDisableGoToTheService) {
  reconnectInterval = std::chrono::milliseconds(100);
  snmpDir_ = service.Folder() + "/snmp";
  std::filesystem::create_directories(snmpDir_);
  StartService(false);
  TRule siren(nullptr);
  siren.Name = "Siren";
  siren.SetActionType(atOut);
  static_cast<TOutAction&>(siren.Action()).Pass = "relay-secret";
  TRule hot(nullptr);
  hot.Name = "Hot";
  hot.Action().PopupEnable = 1;
  hot.Action().AlarmPopupMsg = "%RULENAME%";
  static_cast<TAlertCondition&>(hot.Condition()).SensName = "temp*";
  TRule witness(nullptr);
  witness.Name = "Witness";
  witness.Action().PopupEnable = 1;
  witness.Action().AlarmPopupMsg = "%RULENAME%";
  static_cast<TAlertCondition&>(witness.Condition()).SensName = "temp*";
  AddRules({&siren, &hot, &witness}, build::kDefaultPassword);
  QStringList asked;
  watcher.SetHandler([&](QWidget& window) {
    auto* box = qobject_cast<QMessageBox*>(&window);
    if (box == nullptr || box->button(QMessageBox::Yes) == nullptr) {
      return false;
    }
    asked << box->text();
    box->button(QMessageBox::Yes)->click();
    return true;
  });
  OpenWindow();
  ASSERT_TRUE(WaitUntil([&] { return Rules().rowCount() == 3 && form->LoggedIn(); }))
      << Diagnosis();
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));

  // Duplicate: a new rule with everything, the device password too.
  Select({"Siren"});
  Key(Qt::Key_D, Qt::ControlModifier);
  ASSERT_TRUE(WaitUntil([&] { return RowOfName("Siren (copy)") >= 0; })) << Diagnosis();
  const TRule* copy = RuleNamed("Siren (copy)");
  EXPECT_NE(copy->ID, RuleNamed("Siren")->ID);
  EXPECT_EQ(static_cast<const TOutAction&>(copy->Action()).Pass, "relay-secret");

  // Copy and paste: the rules-file form, without the device password.
  Select({"Siren", "Hot"});
  Key(Qt::Key_C, Qt::ControlModifier);
  EXPECT_TRUE(QApplication::clipboard()->text().contains("<Name>Hot</Name>"));
  EXPECT_FALSE(QApplication::clipboard()->text().contains("relay-secret"));
  Key(Qt::Key_V, Qt::ControlModifier);
  ASSERT_TRUE(WaitUntil([&] { return Rules().rowCount() == 6; })) << Diagnosis();

  // Several removed with one question.
  QStringList pasted;
  for (int row = 4; row < 6; ++row) {
    pasted << RuleText(row, TRuleListModel::NameRole);
  }
  EXPECT_EQ(pasted, (QStringList{"Siren", "Hot"}));
  List().clearSelection();
  for (int row = 4; row < 6; ++row) {
    List().selectionModel()->select(form->ShownRules().mapFromSource(Rules().index(row, 0)),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
  Key(Qt::Key_Delete);
  EXPECT_EQ(asked, QStringList{"Are you sure to remove these 2 rules?"});
  ASSERT_TRUE(WaitUntil([&] { return Rules().rowCount() == 4; })) << Diagnosis();

  // Disabled: the rule fires nothing for a matching trap (the rule after it does), and stays
  // disabled when the service restarts.
  Select({"Hot"});
  Control<QAction>(*form, "DisableMainMenu")->trigger();
  ASSERT_TRUE(WaitUntil([&] { return RuleNamed("Hot")->Enabled == 0; })) << Diagnosis();
  EXPECT_EQ(RuleText(RowOfName("Hot"), TRuleListModel::StateRole).toInt(),
            static_cast<int>(TRuleState::Disabled));
  EXPECT_EQ(static_cast<const TOutAction&>(RuleNamed("Siren")->Action()).Pass, "relay-secret");
  EXPECT_FALSE(Control<QAction>(*form, "DisableMainMenu")->isEnabled());
  EXPECT_TRUE(Control<QAction>(*form, "EnableMainMenu")->isEnabled());

  TestClient events(service.ControlPort());
  events.Challenge();
  events.Announce();
  const std::string box = "1.3.6.1.4.1.32473.1.1.";
  const std::string trap = "'' 1.3.6.1.4.1.32473.1.2.0.2 " + box + "1.0 s 'Rack A' " + box +
                           "2.0 s 00:0a:59:00:00:01 " + box + "6.0 s Temperature " + box +
                           "7.0 i 300 " + box + "8.0 s alarm " + box + "9.0 s C " + box +
                           "10.0 s 215";
  ASSERT_EQ(RunSnmpTool(snmpDir_, "snmptrap", "-v 2c -c public", service.TrapPort(), trap), 0);
  const auto fired = events.WaitForData(dcEvent);
  ASSERT_TRUE(fired);
  TRuleData event(0, 0);
  ASSERT_GT(event.ReadBinary(fired->body.data(), static_cast<int>(fired->body.size())), 0);
  EXPECT_EQ(event.RuleName, "Witness") << "the disabled rule, listed before it, fired nothing";

  service.Stop();
  ASSERT_TRUE(WaitForStatus("Lost connection to Korvane Service")) << Diagnosis();
  service.Start();
  ASSERT_TRUE(WaitUntil([&] {
    return form->LoggedIn() && Rules().rowCount() == 4 && !Rules().Stale();
  })) << Diagnosis();
  EXPECT_EQ(RuleNamed("Hot")->Enabled, 0);
}

TEST_F(RuleList, ALogLineLeadsToItsRuleAndLoggingOutKeepsTheConnection) {
  StartService(false);
  TRule rack(nullptr);
  rack.Name = "Rack 1";
  TRule door(nullptr);
  door.Name = "Rack 1 door";
  AddRules({&rack, &door}, build::kDefaultPassword);
  OpenWindow();
  ASSERT_TRUE(WaitUntil([&] { return Rules().rowCount() == 2 && form->LoggedIn(); }))
      << Diagnosis();
  Control<QLineEdit>(*form, "FindEdit")->setText("nothing of that name");

  // The longest name that the line starts with wins; a filter that hides it goes.
  form->AddLogLine("Rack 1 door: Condition is valid");
  TLogView& log = *Control<TLogView>(*form, "ActivityLogView");
  emit log.RuleRequested(log.List().item(log.List().count() - 1)->text());
  ASSERT_TRUE(List().currentIndex().isValid());
  EXPECT_EQ(List().currentIndex().siblingAtColumn(TRuleListModel::NameColumn).data().toString(),
            "Rack 1 door");
  EXPECT_TRUE(Control<QLineEdit>(*form, "FindEdit")->text().isEmpty());

  // Logging out ends the login, not the connection, and logs in nothing by itself.
  auto* logout = Control<QAction>(*form, "LogoutMainMenu");
  ASSERT_TRUE(logout->isEnabled());
  logout->trigger();
  ASSERT_TRUE(WaitUntil([&] { return form->Client().IsConnected() && Rules().rowCount() == 2; }))
      << Diagnosis();
  RunQueued();
  EXPECT_FALSE(form->LoggedIn());
  EXPECT_EQ(Control<QLabel>(*form, "ModePanel")->text(), "Read Only");
  EXPECT_TRUE(WaitUntil([&] { return Control<QAction>(*form, "LoginMainMenu")->isEnabled(); }));
  EXPECT_FALSE(logout->isEnabled());
}

}  // namespace
}  // namespace korvane::testing
