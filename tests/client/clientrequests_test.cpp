// A second start of the client (the tray notifier's "Open Korvane" on an event) shows the
// rule in the client that runs: now, or once the service has sent it.
#include "clientrequests.h"

#include <QTreeView>

#include "clientwindow.h"

namespace korvane::testing {
namespace {

TEST(ClientRequests, TheCommandLineNamesARule) {
  const struct {
    QStringList arguments;
    std::optional<int32_t> rule;
  } cases[] = {
      {{"Korvane_client"}, std::nullopt},
      {{"Korvane_client", "--show-rule", "12"}, 12},
      {{"Korvane_client", "--show-rule"}, std::nullopt},
      {{"Korvane_client", "--show-rule", "twelve"}, std::nullopt},
      {{"Korvane_client", "--show-rule", "0"}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TClientRequests::ShowRuleArgument(c.arguments), c.rule)
        << c.arguments.join(' ').toStdString();
  }
}

TEST_F(ClientWindow, ARuleAskedForFromOutsideIsShown) {
  StartService(false);
  TRule first(nullptr);
  first.Name = "Rack A";
  TRule second(nullptr);
  second.Name = "Rack B";
  AddRules({&first, &second}, build::kDefaultPassword);
  const QString name = QString::fromStdString(runtime_.File("requests"));
  TClientRequests requests(name);
  ASSERT_TRUE(requests.Listen());
  OpenWindow();
  QObject::connect(&requests, &TClientRequests::ShowRuleRequested, form.get(),
                   &TMainForm::ShowRuleWhenListed);
  const auto current = [&] {
    const QModelIndex index = Control<QTreeView>(*form, "ListBox")->currentIndex();
    return index.siblingAtColumn(TRuleListModel::NameColumn).data().toString();
  };

  // Asked for before the list came: shown once it is there.
  form->ShowRuleWhenListed(2);
  ASSERT_TRUE(WaitUntil([&] { return current() == "Rack B"; })) << Diagnosis();

  ASSERT_TRUE(TClientRequests::SendShowRule(name, 1));
  EXPECT_TRUE(WaitUntil([&] { return current() == "Rack A"; }));
  EXPECT_FALSE(TClientRequests::SendShowRule(QString::fromStdString(runtime_.File("nobody")), 1));
}

}  // namespace
}  // namespace korvane::testing
