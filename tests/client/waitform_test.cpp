// The wait dialog: only its owner closes it, and a second ShowWait only changes its text.
#include "waitform.h"

#include <QPointer>
#include <QTimer>

#include <gtest/gtest.h>

#include "mainform.h"
#include "qtwait.h"

namespace korvane::testing {
namespace {

TEST(WaitForm, OnlyItsOwnerClosesItAndASecondShowOnlyChangesTheText) {
  TMainForm form;
  form.CloseWait();  // nothing open: nothing happens
  QPointer<TWaitForm> seen;
  bool checked = false;
  QTimer::singleShot(0, &form, [&] {
    seen = form.findChild<TWaitForm*>();
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(seen->Text(), QStringLiteral("Rule list is initializing..."));
    seen->close();
    seen->reject();  // Escape
    EXPECT_TRUE(seen->isVisible()) << "the user cannot close it";
    form.ShowWait(QStringLiteral("Still waiting"));  // returns at once
    EXPECT_EQ(seen->Text(), QStringLiteral("Still waiting"));
    EXPECT_EQ(form.findChildren<TWaitForm*>().size(), 1);
    form.CloseWait();
    checked = true;
  });

  form.ShowWait(QStringLiteral("Rule list is initializing..."));  // modal until closed

  EXPECT_TRUE(checked);
  EXPECT_TRUE(WaitUntil([&] { return seen == nullptr; })) << "a closed wait dialog frees itself";
}

}  // namespace
}  // namespace korvane::testing
