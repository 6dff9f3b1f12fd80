// The wait dialog never holds the client: a second ShowWait only changes its text, the user
// may close it, and it closes by itself after its time-out.
#include "waitform.h"

#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include "mainform.h"
#include "qtwait.h"

namespace korvane::testing {
namespace {

// Opens the wait dialog of `form` and runs `step` inside its modal loop; the dialog that was
// open, for the caller to check it went.
QPointer<TWaitForm> WhileWaiting(TMainForm& form, const std::function<void(TWaitForm&)>& step) {
  QPointer<TWaitForm> seen;
  QTimer::singleShot(0, &form, [&] {
    seen = form.findChild<TWaitForm*>();
    ASSERT_NE(seen, nullptr);
    step(*seen);
  });
  form.ShowWait(QStringLiteral("Rule list is initializing..."));  // modal until closed
  return seen;
}

TEST(WaitForm, ASecondShowOnlyChangesTheTextAndTheOwnerClosesIt) {
  TMainForm form;
  form.CloseWait();  // nothing open: nothing happens
  bool checked = false;
  const QPointer<TWaitForm> seen = WhileWaiting(form, [&](TWaitForm& wait) {
    EXPECT_EQ(wait.Text(), QStringLiteral("Rule list is initializing..."));
    form.ShowWait(QStringLiteral("Still waiting"));  // returns at once
    EXPECT_EQ(wait.Text(), QStringLiteral("Still waiting"));
    EXPECT_EQ(form.findChildren<TWaitForm*>().size(), 1);
    form.CloseWait();
    checked = true;
  });
  EXPECT_TRUE(checked);
  EXPECT_TRUE(WaitUntil([&] { return seen == nullptr; })) << "a closed wait dialog frees itself";
}

TEST(WaitForm, TheUserMayCloseItAndItClosesItselfAfterItsTimeOut) {
  const std::function<void(TWaitForm&)> closers[] = {
      [](TWaitForm& wait) { Control<QPushButton>(wait, "HideButton")->click(); },
      [](TWaitForm& wait) { wait.close(); },  // the window's close button
      [](TWaitForm& wait) { wait.SetTimeout(std::chrono::milliseconds(1)); },
  };
  for (size_t i = 0; i < std::size(closers); ++i) {
    TMainForm form;
    const QPointer<TWaitForm> seen = WhileWaiting(form, closers[i]);  // returns once closed
    EXPECT_TRUE(WaitUntil([&] { return seen == nullptr; })) << "closer " << i;
  }
}

}  // namespace
}  // namespace korvane::testing
