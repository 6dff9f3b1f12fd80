// The first-start chooser from the keyboard alone: Tab moves between the three kinds of rule,
// Enter or Space chooses, a digit chooses at once, Escape chooses nothing.
#include "bannerform.h"

#include <QTest>
#include <QTimer>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

namespace korvane::testing {
namespace {

TEST(BannerForm, IsChosenFromTheKeyboard) {
  struct Case {
    const char* keys;
    std::vector<Qt::Key> presses;
    int choice;
  } const cases[] = {
      {"Enter", {Qt::Key_Return}, 1},
      {"Tab Space", {Qt::Key_Tab, Qt::Key_Space}, 2},
      {"Tab Tab Enter", {Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Enter}, 3},
      {"3", {Qt::Key_3}, 3},
      {"2", {Qt::Key_2}, 2},
      {"Escape", {Qt::Key_Escape}, 0},
  };
  for (const Case& c : cases) {
    TBannerForm chooser(nullptr);
    QTimer::singleShot(0, &chooser, [&] {
      chooser.activateWindow();
      ASSERT_TRUE(QTest::qWaitForWindowActive(&chooser));
      for (const Qt::Key key : c.presses) {
        QWidget* focus = chooser.focusWidget();
        QTest::keyClick(focus != nullptr ? focus : &chooser, key);
      }
      if (chooser.isVisible()) {
        ADD_FAILURE() << c.keys << " left the chooser open";
        chooser.reject();
      }
    });
    chooser.exec();
    EXPECT_EQ(chooser.Choice(), c.choice) << c.keys;
  }
}

}  // namespace
}  // namespace korvane::testing
