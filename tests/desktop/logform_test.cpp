// The activity log window keeps the newest lines in view and drops the oldest in blocks.
#include "logform.h"

#include <QListWidget>

#include <gtest/gtest.h>

namespace korvane {
namespace {

TEST(LogForm, DropsTheOldestHundredOnceItHoldsMoreThanFiveHundred) {
  TLogForm form;
  auto* list = form.findChild<QListWidget*>(QStringLiteral("LogListBox"));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(form.windowTitle(), "Korvane Activity Log");
  for (int i = 1; i <= 501; ++i) {
    form.AddLine(QString::number(i));
  }
  EXPECT_EQ(list->count(), 501) << "no line goes while the list holds 500 or fewer before";
  EXPECT_EQ(list->currentRow(), 500) << "the newest line is selected";

  form.AddLine(QStringLiteral("502"));
  EXPECT_EQ(list->count(), 402);
  EXPECT_EQ(list->item(0)->text(), "101");
  EXPECT_EQ(list->item(401)->text(), "502");
  EXPECT_EQ(list->currentRow(), 401);
}

}  // namespace
}  // namespace korvane
