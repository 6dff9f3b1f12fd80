// The main window when the connection to the service goes and comes: it connects again by
// itself and shows the list as stale meanwhile, nothing the user does then is lost without a
// word, and no dialog is left open for a connection that is gone.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMessageBox>
#include <QPushButton>

#include "clientwindow.h"
#include "controlclient.h"
#include "recordtypes.h"
#include "scriptedservice.h"

namespace korvane::testing {
namespace {

QString ModeText(const TMainForm& form) {
  return Control<QLabel>(form, "ModePanel")->text();
}

TEST_F(ClientWindow, AfterTheServiceRestartsTheWindowConnectsAgainByItself) {
  reconnectInterval = std::chrono::milliseconds(100);
  StartService(false);
  TRule rule(nullptr);
  rule.Name = "UPS on battery";
  AddRules({&rule}, build::kDefaultPassword);
  OpenWindow();
  ASSERT_TRUE(WaitUntil([&] { return Rules().rowCount() == 1 && form->LoggedIn(); }))
      << Diagnosis() << service.Log();
  auto* stalePanel = Control<QWidget>(*form, "StalePanel");
  EXPECT_FALSE(stalePanel->isVisible());

  service.Stop();
  ASSERT_TRUE(WaitForStatus("Lost connection to Korvane Service")) << Diagnosis();
  EXPECT_TRUE(stalePanel->isVisible());
  EXPECT_EQ(Rules().rowCount(), 1) << "the list stays, marked as stale";
  EXPECT_TRUE(Rules().data(Rules().index(0, 0), TRuleListModel::StaleRole).toBool());
  EXPECT_EQ(ModeText(*form), QStringLiteral("Read Only"));
  // The connection dialog is offered where the list says what happened.
  Control<QPushButton>(*form, "ConnectionButton")->click();
  EXPECT_EQ(connection.chosenCount, 1);
  service.Stop();  // the dialog reconnected at once; the service is still down

  service.Start();
  ASSERT_TRUE(WaitUntil([&] {
    return form->LoggedIn() && Rules().rowCount() == 1 &&
           !Rules().data(Rules().index(0, 0), TRuleListModel::StaleRole).toBool();
  })) << Diagnosis();
  EXPECT_FALSE(stalePanel->isVisible());
  EXPECT_EQ(ModeText(*form), QStringLiteral("Admin Mode"));
  EXPECT_EQ(watcher.CountShown("PasswdForm"), 0);
}

// While the connection is down a login, an edit or a removal goes nowhere: the user is told,
// a rule edited meanwhile is kept on the clipboard, and nothing asked for then runs later,
// unasked, once the connection is back.
TEST_F(ClientWindow, NothingIsLostSilentlyWhileDisconnected) {
  reconnectInterval = std::chrono::milliseconds(100);
  StartService(false);
  TRule rule(nullptr);
  rule.Name = "Door contact";
  AddRules({&rule}, build::kDefaultPassword);
  watcher.SetHandler([](QWidget& window) { return TypePassword(window, kPassword); });
  OpenWindow();
  ASSERT_TRUE(WaitUntil([&] { return Rules().rowCount() == 1 && form->LoggedIn(); }));

  // Logged in, the editor opens; the service goes while it is open; OK.
  editor.onEdit = [&](TRule& edited) {
    service.Stop();
    WaitUntil([&] { return !form->Client().IsConnected(); });
    edited.Name = "Door contact, renamed";
    return true;
  };
  DoubleClickRow(*form, 0);
  ASSERT_EQ(editor.opened.size(), 1u) << Diagnosis();
  ASSERT_EQ(watcher.Messages().size(), 1u) << Diagnosis();
  EXPECT_TRUE(watcher.Messages()[0].startsWith(
      QStringLiteral("The rule \"Door contact, renamed\" was not sent")))
      << watcher.Messages()[0].toStdString();
  EXPECT_TRUE(QApplication::clipboard()->text().contains(
      QStringLiteral("<Name>Door contact, renamed</Name>")));

  // Still down: a double click asks for no password that would go nowhere.
  editor.onEdit = nullptr;
  DoubleClickRow(*form, 0);
  EXPECT_EQ(watcher.CountShown("PasswdForm"), 0);
  ASSERT_EQ(watcher.Messages().size(), 2u);
  EXPECT_TRUE(watcher.Messages()[1].startsWith(QStringLiteral("Not connected to Korvane Service")));

  // Back, and logged in by the default password: the double click made while down does not
  // open the editor now.
  service.Start();
  ASSERT_TRUE(WaitUntil([&] { return form->LoggedIn() && Rules().rowCount() == 1; }))
      << Diagnosis();
  RunQueued();
  EXPECT_EQ(editor.opened.size(), 1u);
}

// The rule list begins and the connection goes before the wait dialog opens (here the client
// itself closes it, on a damaged frame read with the start of the list): the dialog must not
// open for a list that never comes.
TEST_F(ClientWindow, NoWaitDialogForAConnectionThatIsGone) {
  ScriptedService scripted;
  scripted.OnMessage = [&](const ScriptedService::Received& message) {
    if (message.Kind == mkClientType) {
      scripted.Holding = true;  // both in one read
      scripted.SendData(dcSyncState, csSyncing);
      scripted.SendGarbage();
      scripted.Release();
    }
  };
  PointAt(scripted.Path());
  watcher.SetHandler([this](QWidget& window) {
    if (window.objectName() == QStringLiteral("WaitForm")) {
      form->CloseWait();  // so that a failing test does not hang
      return true;
    }
    return false;
  });
  OpenWindow();
  ASSERT_TRUE(WaitForStatus("Lost connection to Korvane Service")) << Diagnosis();
  RunQueued();
  EXPECT_EQ(watcher.CountShown("WaitForm"), 0);
}

struct BadPortCase {
  const char* name;
  int port;
};

class BadPort : public ClientWindow, public ::testing::WithParamInterface<BadPortCase> {};

TEST_P(BadPort, SaysTheConnectionFailed) {
  PointAt(GetParam().port);
  OpenWindow();
  RunQueued();
  EXPECT_EQ(Status(), QStringLiteral("Connecting to Korvane Service failed"));
}

INSTANTIATE_TEST_SUITE_P(Cases, BadPort,
                         ::testing::Values(BadPortCase{"Zero", 0}, BadPortCase{"TooLarge", 70000},
                                           BadPortCase{"Negative", -1}),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace korvane::testing
