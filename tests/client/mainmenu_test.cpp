// What a user reaches in the main window: the menu bar's menus and items, and the keys that
// act on the rule list. Keys go through key events to the focused list, as a keyboard sends
// them, never through the actions themselves.
#include <QAbstractItemView>
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProxyStyle>
#include <QTest>

#include "clientwindow.h"

namespace korvane::testing {
namespace {

// Collects the object names of the menu's items in menu order and skips separators, so the
// expected list below stays the same when a separator is added or moved.
QStringList ActionNames(const QMenu& menu) {
  QStringList names;
  for (const QAction* action : menu.actions()) {
    if (!action->isSeparator()) {
      names << action->objectName();
    }
  }
  return names;
}

// Only the menu bar is read, so the form is built and shown here directly and no service or rules
// are needed.
TEST_F(ClientWindow, MenuBarHoldsTheFiveMenusAndTheirItems) {
  form = std::make_unique<TMainForm>();
  form->show();
  QMenuBar* bar = form->menuBar();
  EXPECT_GT(bar->height(), 0) << "an empty bar is zero pixels high";

  QStringList titles;
  QStringList items;
  // The bar's actions come in display order, and each one must own a menu; the assert stops at the
  // first bare entry and names its text.
  for (const QAction* entry : bar->actions()) {
    titles << entry->text();
    ASSERT_NE(entry->menu(), nullptr) << entry->text().toStdString();
    // The items of all menus go into one flat list, so the comparison below fails both when an
    // item moves to another menu and when it moves within one.
    items << ActionNames(*entry->menu());
  }
  // text() keeps the '&' that marks each menu's access key, so the expected titles carry it too.
  EXPECT_EQ(titles, (QStringList{"&File", "&Edit", "&Alarms", "&Window", "&Help"}));
  EXPECT_EQ(
      items,
      (QStringList{
          "LoginMainMenu",       "LogoutMainMenu", "GlobalSettingsMainMenu", "RemoteMainMenu",
          "ExitMainMenu",        "NewMainMenu",    "RemoveMainMenu",         "EditMainMenu",
          "DuplicateMainMenu",   "EnableMainMenu", "DisableMainMenu",        "CopyMainMenu",
          "PasteMainMenu",       "FindMainMenu",   "ShowAlarmsMainMenu",     "AckAlarmsMainMenu",
          "ClearAlarmsMainMenu", "MuteMainMenu",   "ShowAlarmRuleMainMenu",  "LogMainMenu",
          "ShowAddressMainMenu", "AboutMainMenu"}));
}

TEST_F(ClientWindow, InsF2AndDelActOnTheRuleList) {
  StartService(false);
  TRule rule(nullptr);
  rule.Name = "Door contact";
  AddRules({&rule}, build::kDefaultPassword);
  QStringList asked;
  // Answers only message boxes that offer No: it records the question and presses No, so the
  // Delete below asks but removes nothing; it returns false for any other window.
  watcher.SetHandler([&](QWidget& window) {
    auto* box = qobject_cast<QMessageBox*>(&window);
    if (box == nullptr || box->button(QMessageBox::No) == nullptr) {
      return false;
    }
    asked << box->text();
    box->button(QMessageBox::No)->click();
    return true;
  });
  OpenWindow();
  ASSERT_TRUE(WaitUntil([&] { return Rules().rowCount() == 1 && form->LoggedIn(); }))
      << Diagnosis();
  // Keys reach the menu actions as shortcuts, which Qt matches only in the active window, so the
  // test waits until the form is active.
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  auto* list = Control<QAbstractItemView>(*form, "ListBox");
  list->setFocus();
  // F2 and Delete work on the current row, so row 0 is made current before any key is sent.
  list->setCurrentIndex(list->model()->index(0, 0));

  QTest::keyClick(list, Qt::Key_F2);
  ASSERT_EQ(editor.opened.size(), 1u);
  EXPECT_EQ(editor.opened[0].Name, "Door contact");

  // Insert opens the editor on a fresh rule, which has Id 0 because the service has not yet given
  // it a number.
  QTest::keyClick(list, Qt::Key_Insert);
  ASSERT_EQ(editor.opened.size(), 2u);
  EXPECT_EQ(editor.opened[1].Id, 0) << "a new rule";

  // The handler answered No, so the single rule is still listed and the question is the one-rule
  // wording.
  QTest::keyClick(list, Qt::Key_Delete);
  EXPECT_EQ(asked, QStringList{"Are you sure to remove this rule?"});
  EXPECT_EQ(Rules().rowCount(), 1);
}

// Some desktops open an item on a single click; the list still edits only on a double click
// or Enter, never on a selection.
class SingleClickActivates : public QProxyStyle {
 public:
  // Reports the single-click activation hint as on and passes every other hint on, so the list
  // behaves as it would under a style that opens items on one click.
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returned) const override {
    return hint == SH_ItemView_ActivateItemOnSingleClick
               ? 1
               : QProxyStyle::styleHint(hint, option, widget, returned);
  }
};

TEST_F(ClientWindow, ASingleClickSelectsADoubleClickOrEnterEdits) {
  StartService(false);
  TRule rule(nullptr);
  rule.Name = "Door contact";
  AddRules({&rule}, build::kDefaultPassword);
  OpenWindow();
  ASSERT_TRUE(WaitUntil([&] { return Rules().rowCount() == 1 && form->LoggedIn(); }))
      << Diagnosis();
  auto* list = Control<QAbstractItemView>(*form, "ListBox");
  // The list keeps only a pointer to this local style, so it is reset at the end of the test
  // before the style is destroyed.
  SingleClickActivates style;
  list->setStyle(&style);
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  const QPoint row = list->visualRect(list->model()->index(0, 0)).center();

  QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, row);
  // Lets any activation queued by the click run before the test checks that no editor opened.
  QCoreApplication::processEvents();
  EXPECT_TRUE(editor.opened.empty()) << "a click selects";
  EXPECT_EQ(list->currentIndex().row(), 0);

  QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, row);
  EXPECT_EQ(editor.opened.size(), 1u);
  QTest::keyClick(list, Qt::Key_Return);
  EXPECT_EQ(editor.opened.size(), 2u);
  list->setStyle(nullptr);
}

}  // namespace
}  // namespace korvane::testing
