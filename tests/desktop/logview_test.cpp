// The activity log as an operator reads it: bounded, followed at the end and left alone when
// scrolled up, filtered, and copied line by line; its window opens on the free screen.
#include "logview.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include "logform.h"
#include "qtwait.h"

namespace korvane::testing {
namespace {

// Shows a 400x200 view before each test, so the list has a real viewport and its vertical scroll
// bar has a nonzero range for the follow and scroll checks.
class LogView : public ::testing::Test {
 protected:
  void SetUp() override {
    view.resize(400, 200);
    view.show();
    // Until the window is exposed, the scroll bar range and widget visibility would not reflect
    // the laid-out list.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  }
  // Appends "line from" through "line to" inclusive, so Add(1, 100) adds 100 lines.
  void Add(int from, int to) {
    for (int i = from; i <= to; ++i) {
      view.AddLine(QStringLiteral("line %1").arg(i));
    }
  }
  QScrollBar& Scroll() { return *view.List().verticalScrollBar(); }
  // The paused bar is looked up by object name; it is visible only while the view is not
  // following.
  QWidget& PausedBar() { return *Control<QWidget>(view, "LogPausedBar"); }

  TLogView view;
};

// Holding kLogListLimit + 1 lines drops nothing. The next line drops kLogListTrim at once, leaving
// kLogListLimit + 2 - kLogListTrim lines whose first is number kLogListTrim + 1.
TEST_F(LogView, KeepsTheLastFiveThousandLinesDroppingTheOldestInBlocks) {
  Add(1, kLogListLimit + 1);
  EXPECT_EQ(view.List().count(), kLogListLimit + 1);
  Add(kLogListLimit + 2, kLogListLimit + 2);
  ASSERT_EQ(view.List().count(), kLogListLimit + 2 - kLogListTrim);
  EXPECT_EQ(view.List().item(0)->text(), QStringLiteral("line %1").arg(kLogListTrim + 1));
  EXPECT_TRUE(view.Following());
  EXPECT_EQ(Scroll().value(), Scroll().maximum()) << "the newest line is in view";
}

TEST_F(LogView, ScrollingUpStopsFollowingUntilTheUserFollowsAgain) {
  Add(1, 100);
  EXPECT_FALSE(PausedBar().isVisible());
  Scroll().setValue(10);  // the user reads above
  EXPECT_FALSE(view.Following());
  EXPECT_TRUE(PausedBar().isVisible()) << "says why the view stands still";
  Add(101, 120);
  EXPECT_EQ(Scroll().value(), 10) << "new lines do not move the view";

  QTest::mouseClick(Control<QPushButton>(view, "LogFollowButton"), Qt::LeftButton);
  EXPECT_TRUE(view.Following());
  EXPECT_FALSE(PausedBar().isVisible());
  Add(121, 121);
  EXPECT_EQ(Scroll().value(), Scroll().maximum());

  // Reaching the end again by scrolling follows again too.
  Scroll().setValue(0);
  // Setting 0 first makes the second setValue a real change, so the view sees a move to the end.
  Scroll().setValue(Scroll().maximum());
  EXPECT_TRUE(view.Following());
}

// The scroll value doubles as a row index. The test expects it to move back with the removed rows,
// so the same text stays at that position.
TEST_F(LogView, AReaderAboveKeepsHisLinesWhenTheOldestGo) {
  Add(1, kLogListLimit + 1);
  Scroll().setValue(Scroll().maximum() - 50);
  const QString read = view.List().item(Scroll().value())->text();
  Add(kLogListLimit + 2, kLogListLimit + 2);  // trims the oldest block
  EXPECT_EQ(view.List().item(Scroll().value())->text(), read);
}

TEST_F(LogView, FilterShowsMatchingLinesAndSelectedLinesAreCopied) {
  view.AddLine(QStringLiteral("Rack A: went to ALARM"));
  view.AddLine(QStringLiteral("Control Server: Client connected"));
  view.AddLine(QStringLiteral("Rack B: went to alarm"));
  // Matching ignores case: "alarm" keeps both alarm lines and hides the client line at row 1.
  Control<QLineEdit>(view, "LogFilterEdit")->setText(QStringLiteral("alarm"));
  EXPECT_FALSE(view.List().item(0)->isHidden());
  EXPECT_TRUE(view.List().item(1)->isHidden());
  view.AddLine(QStringLiteral("Client disconnected"));
  EXPECT_TRUE(view.List().item(3)->isHidden()) << "new lines are filtered too";

  view.List().selectAll();
  view.List().setFocus();
  // selectAll also selected hidden row 1, but the expected copy holds only the visible selected
  // rows, joined by newlines.
  QTest::keyClick(&view.List(), Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text(),
            QStringLiteral("Rack A: went to ALARM\nRack B: went to alarm"))
      << "the lines shown, in order";

  // An empty filter shows every line again.
  view.SetFilter(QString());
  EXPECT_FALSE(view.List().item(1)->isHidden());
}

TEST(LogForm, OpensWithinTheScreensFreeArea) {
  TLogForm form;
  const QRect free = QGuiApplication::primaryScreen()->availableGeometry();
  // The frame would reach past the free area's edge, and the test expects showing the form to pull
  // the whole frame inside.
  form.move(free.right() - 50, free.bottom() - 50);  // where it was left, partly off screen
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  EXPECT_TRUE(free.contains(form.frameGeometry()))
      << "free area " << free.width() << "x" << free.height();
  EXPECT_EQ(form.windowTitle(), "Korvane Activity Log");
}

}  // namespace
}  // namespace korvane::testing
