// The tray's alarms against the real service: alarms raised by traps stay in the pop-up's
// list until someone acknowledges them from there, also after they clear; acknowledging asks
// once for the operator password and reaches the service for that alarm only.
#include <QAction>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTest>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "childprocess.h"
#include "desktopnotifier.h"
#include "fakestarttype.h"
#include "inifile.h"
#include "occurrences.h"
#include "passwd.h"
#include "qtwait.h"
#include "scratchfolder.h"
#include "sensortrap.h"
#include "serviceprocess.h"
#include "toolsmainform.h"

namespace korvane::testing {
namespace {

// The upper bound for every qWaitFor in this file. The event loop keeps running while it waits, so
// replies from the service and the bus are handled meanwhile.
constexpr int kWaitMs = 10000;
// Stored under the operator key in SetUp, then typed into the Acknowledge dialog by AnswerAck.
constexpr char kOperatorPassword[] = "watch-pw";

// Opens an alarm for every sensor in alarm and shows a pop-up for it.
constexpr char kPopupRule[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><Rules><Rule><ID>1</ID>"
    "<ConditionType>0</ConditionType><ActionType>0</ActionType><Name>Hot</Name>"
    "<Condition><SensName>*</SensName></Condition><Action><PopupEnable>1</PopupEnable>"
    "</Action></Rule></Rules>";

// Each test gets its own service, with the popup rule and an operator password, and a tray form
// connected to it. Tests begin only once the tooltip shows the form has reached the service.
class TrayAlarms : public ::testing::Test {
 protected:
  void SetUp() override {
    // The rule file and the settings are written before Start, so they exist when the service
    // starts.
    std::ofstream(service.RulesPath()) << kPopupRule;
    service.WriteSettings();
    {
      TIniFile settings(service.SettingsPath());
      // Storing the operator password is what makes acknowledging ask for it in the tests below.
      ASSERT_TRUE(
          WritePassword(settings, PasswordKey(kOperatorPassword), kOperatorPasswordKeyName));
    }
    service.Start();
    TClientSettings settings;
    settings.Port = service.ControlPort();
    settings.Socket = service.SocketPath();
    // The form is built after Start, so it finds the service already listening on ControlPort and
    // SocketPath.
    form = std::make_unique<TToolsMainForm>(settings,
                                            std::make_unique<FakeStartType>(TStartType::kManual),
                                            QStringLiteral("/nonexistent/Korvane_client"));
    // The tooltip changing to name the address is the fixture's sign that the form has connected.
    // The tests' own waits rely on this.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Tip().startsWith("Korvane Systray - 127"); }, kWaitMs))
        << Tip().toStdString();
  }

  // Sends one SNMP trap for `sensor` to the service's trap port. "alarm" raises an alarm and
  // "normal" clears it.
  void Raise(const std::string& sensor, const std::string& state = "alarm") {
    ASSERT_EQ(SendSensorTrap(service.Folder() + "/snmp", service.TrapPort(), sensor, state), 0);
  }

  template <class T>
  T* Find(const char* name) const {
    // Searches the whole widget tree below the form by object name. A missing name fails the test
    // and yields nullptr.
    T* found = form->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
  QString Tip() const { return Find<QSystemTrayIcon>("TrayIcon")->toolTip(); }
  QAbstractItemModel* Rows() const { return Find<QListView>("TrapListBox")->model(); }
  // Column 0's display text, which for an alarm row begins with the state prefix, for example
  // "[unacknowledged] ".
  QString Row(int row) const { return Rows()->index(row, 0).data().toString(); }
  // The row that holds `text`, or -1.
  int RowWith(const QString& text) const {
    // Scans from the top and returns the first match, so each `text` a test uses has to occur in
    // one row only.
    for (int row = 0; row < Rows()->rowCount(); ++row) {
      if (Row(row).contains(text)) {
        return row;
      }
    }
    return -1;
  }
  // False once kWaitMs passes without a matching row.
  bool WaitForRow(const QString& text) const {
    return QTest::qWaitFor([&] { return RowWith(text) >= 0; }, kWaitMs);
  }
  void Choose(const QString& text) {
    const int row = RowWith(text);
    ASSERT_GE(row, 0) << text.toStdString();
    // Selecting the row is what AckBitBtn and the AckRowMenu action act on.
    Find<QListView>("TrapListBox")->setCurrentIndex(Rows()->index(row, 0));
  }

  RunResult Ctl(std::vector<std::string> args) const {
    // Prepends the client binary and this service's socket, so korvanectl queries the same
    // instance the tray talks to.
    args.insert(args.begin(), {KORVANECTL_BINARY, "--socket", service.SocketPath()});
    return RunToEnd(args);
  }

  // Answers the Acknowledge dialog: the password when it is asked for, the comment, OK.
  bool AnswerAck(QWidget& window, const QString& password, const QString& comment) {
    // Any window other than the Acknowledge form is reported as not handled here.
    if (window.objectName() != QStringLiteral("TrayAckForm")) {
      return false;
    }
    auto* passwordEdit = window.findChild<QLineEdit*>(QStringLiteral("PasswordEdit"));
    // One entry per dialog, appended before answering. Tests compare the whole list, e.g. {true,
    // false} when the second dialog reused the held password.
    passwordAsked << !passwordEdit->isHidden();
    if (!passwordEdit->isHidden()) {
      passwordEdit->setText(password);
    }
    window.findChild<QLineEdit*>(QStringLiteral("CommentEdit"))->setText(comment);
    window.findChild<QPushButton*>(QStringLiteral("OKButton"))->click();
    return true;
  }

  // Members are destroyed in reverse order: watcher, then form, then service.
  ServiceProcess service;
  std::unique_ptr<TToolsMainForm> form;
  ModalWatcher watcher;
  QList<bool> passwordAsked;  // per Acknowledge dialog: whether it asked for the password
};

TEST_F(TrayAlarms, AnAlarmStaysAfterItClearsUntilAcknowledgedFromThePopup) {
  Raise("Temperature");
  Raise("Humidity");
  ASSERT_TRUE(WaitForRow("Temperature")) << Rows()->rowCount();
  ASSERT_TRUE(WaitForRow("Humidity"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return Tip().endsWith("\n2 unacknowledged alarms"); }, kWaitMs))
      << Tip().toStdString();
  EXPECT_TRUE(Row(RowWith("Temperature")).startsWith("[unacknowledged] "))
      << Row(RowWith("Temperature")).toStdString();
  // The traps' events and the alarm updates share one row per alarm, because UpdateAlarm adopts
  // the event's row.
  EXPECT_EQ(Rows()->rowCount(), 2) << "one row per alarm, not per event";

  // It clears: still there, shown cleared. "Clear All" leaves it.
  Raise("Temperature", "normal");
  ASSERT_TRUE(WaitForRow("Temperature = 35.5; Status: normal"))
      << Row(RowWith("Temperature")).toStdString();
  ASSERT_TRUE(WaitForRow("[cleared, unacknowledged] "));
  EXPECT_EQ(Rows()->rowCount(), 2);
  // Clear All erases only plain event rows and acknowledged alarms, and both rows here are
  // unacknowledged alarms.
  Find<QPushButton>("ClearBitBtn")->click();
  EXPECT_EQ(Rows()->rowCount(), 2) << "both wait for someone";

  // Acknowledged from the pop-up's button, with the operator password asked for once.
  Choose("Temperature");
  auto* ack = Find<QPushButton>("AckBitBtn");
  ASSERT_TRUE(ack->isEnabled());
  // The handler has to be in place before click(), which opens the dialog.
  watcher.SetHandler([&](QWidget& window) {
    return AnswerAck(window, kOperatorPassword, QStringLiteral("fan replaced"));
  });
  ack->click();
  // "cleared, " comes from the earlier "normal" trap, and "acknowledged by operator" from the
  // service's answer.
  ASSERT_TRUE(WaitForRow("[cleared, acknowledged by operator")) << Row(0).toStdString();
  EXPECT_TRUE(QTest::qWaitFor([&] { return Tip().endsWith("\n1 unacknowledged alarm"); }, kWaitMs))
      << Tip().toStdString();
  EXPECT_FALSE(ack->isEnabled()) << "nothing left to acknowledge on this row";
  // Checks the service side: among all alarms exactly one is acknowledged, and it carries the
  // dialog's comment.
  const RunResult json = Ctl({"alarms", "--all", "--json"});
  ASSERT_EQ(json.ExitCode, 0) << json.Err;
  EXPECT_EQ(Occurrences(json.Out, R"("acknowledged":true)"), 1u) << json.Out;
  EXPECT_NE(json.Out.find(R"("ackComment":"fan replaced")"), std::string::npos) << json.Out;

  // The second from the row's menu: the password is held for the session.
  Choose("Humidity");
  Find<QAction>("AckRowMenu")->trigger();
  // A tooltip ending in the address alone means no unacknowledged count is appended, i.e. none is
  // left.
  ASSERT_TRUE(QTest::qWaitFor([&] { return Tip().endsWith(" - 127.0.0.1"); }, kWaitMs))
      << Tip().toStdString();
  EXPECT_EQ(passwordAsked, QList<bool>({true, false}));
  EXPECT_NE(Row(RowWith("Humidity")).indexOf("[acknowledged by operator"), -1);
  Find<QPushButton>("ClearBitBtn")->click();
  // Both rows are now acknowledged alarms, so Clear All takes them both.
  EXPECT_EQ(Rows()->rowCount(), 0) << "acknowledged rows go with Clear All";
}

// Stands in for the desktop's notification service on a private bus: records what it is asked
// to show and close, and invokes actions as a user's click would.
class FakeNotificationServer : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public:
  struct TShown {
    uint Id;
    QString Summary;
    QString Body;
    QStringList Actions;
  };

  std::vector<TShown> shown;
  std::vector<uint> closed;

 public slots:
  QStringList GetCapabilities() { return {QStringLiteral("body"), QStringLiteral("actions")}; }
  uint Notify(const QString& /*app*/, uint replaces, const QString& /*icon*/,
              const QString& summary, const QString& body, const QStringList& actions,
              const QVariantMap& /*hints*/, int /*timeout*/) {
    // A new notification gets the next number (1 for the first). A replacement keeps its ID but
    // still adds an entry, so shown.size() counts calls, not bubbles.
    const uint id = replaces != 0 ? replaces : static_cast<uint>(shown.size()) + 1;
    shown.push_back({id, summary, body, actions});
    return id;
  }
  // Only records the call. It emits no NotificationClosed.
  void CloseNotification(uint id) { closed.push_back(id); }

 signals:
  // Exported with ExportAllSignals, so emitting it here sends the D-Bus signal the notifier is
  // subscribed to.
  void ActionInvoked(uint id, const QString& key);
  void NotificationClosed(uint id, uint reason);
};

// A D-Bus daemon of the test's own, listening on a socket in a scratch folder.
class PrivateBus {
 public:
  // --print-address writes the bus address as the daemon's first stdout line. If none can be read,
  // `address_` stays empty, which the test asserts against.
  PrivateBus() {
    // The session bus's own configuration, on a socket of the test's.
    daemon_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"dbus-daemon", "--session",
                                 "--address=unix:path=" + folder_.File("bus"), "--nofork",
                                 "--print-address"},
        ChildProcess::Options{{},
                              ChildProcess::Stream::kDiscard,
                              ChildProcess::Stream::kPipe,
                              ChildProcess::Stream::kDiscard});
    std::string line;
    if (daemon_->ReadLine(line)) {
      address_ = QString::fromStdString(line);
    }
  }
  ~PrivateBus() {
    for (const QString& name : names_) {
      QDBusConnection::disconnectFromBus(name);
    }
  }
  const QString& Address() const { return address_; }
  // A connection to the bus named `name`, closed with the bus.
  QDBusConnection Connect(const QString& name) {
    // Remembered so the destructor can disconnect every connection made through Connect.
    names_ << name;
    return QDBusConnection::connectToBus(address_, name);
  }

 private:
  // Declared before `daemon_`, so the folder exists when the daemon's socket path is built and is
  // destroyed after the daemon.
  ScratchFolder folder_;
  std::unique_ptr<ChildProcess> daemon_;
  QString address_;
  QStringList names_;
};

TEST_F(TrayAlarms, ADesktopNotificationOffersAcknowledgeAndClosesOnceAcknowledged) {
  PrivateBus bus;
  ASSERT_FALSE(bus.Address().isEmpty()) << "dbus-daemon did not start";
  QDBusConnection serverBus = bus.Connect(QStringLiteral("notification-server"));
  ASSERT_TRUE(serverBus.isConnected()) << serverBus.lastError().message().toStdString();
  FakeNotificationServer server;
  // Owning the freedesktop name on the private bus routes the notifier's calls to `server`.
  ASSERT_TRUE(serverBus.registerService(TDesktopNotifier::kService));
  ASSERT_TRUE(serverBus.registerObject(
      TDesktopNotifier::kPath, &server,
      QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
  auto notifier =
      std::make_unique<TDesktopNotifier>(QDBusConnection::connectToBus(bus.Address(), "tray"));
  TDesktopNotifier* notifications = notifier.get();
  form->SetNotifier(std::move(notifier));
  // Without the capabilities reply, Notify would send no actions and the check below would fail.
  ASSERT_TRUE(QTest::qWaitFor([&] { return notifications->OffersActions(); }, kWaitMs));

  Raise("Temperature");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !server.shown.empty(); }, kWaitMs));
  ASSERT_TRUE(WaitForRow("Temperature"));
  EXPECT_EQ(server.shown[0].Summary, "Alarm: Hot");
  EXPECT_EQ(server.shown[0].Body, "Temperature = 35.5 C on Rack A");
  EXPECT_EQ(server.shown[0].Actions, QStringList({"acknowledge", "Acknowledge"}));

  // The user clicks "Acknowledge" on the notification: the tray's dialog does the rest.
  watcher.SetHandler([&](QWidget& window) {
    return AnswerAck(window, kOperatorPassword, QStringLiteral("from the notification"));
  });
  // The notifier maps the notification ID back to the alarm through `shown_` and asks the tray to
  // acknowledge it.
  emit server.ActionInvoked(server.shown[0].Id, QStringLiteral("acknowledge"));
  ASSERT_TRUE(WaitForRow("[acknowledged by operator")) << Row(0).toStdString();
  // Acknowledging makes the tray close the notification by the ID the server gave it.
  EXPECT_TRUE(QTest::qWaitFor([&] { return server.closed.size() == 1; }, kWaitMs));
  EXPECT_EQ(server.closed, std::vector<uint>{server.shown[0].Id});
  EXPECT_EQ(server.shown.size(), 1u) << "one notification for one alarm";
  serverBus.unregisterObject(TDesktopNotifier::kPath);
}

TEST_F(TrayAlarms, AWrongPasswordIsSaidAndAskedForAgain) {
  Raise("Temperature");
  ASSERT_TRUE(WaitForRow("Temperature"));
  Choose("Temperature");
  QStringList warnings;
  watcher.SetHandler([&](QWidget& window) {
    // Message boxes are recorded and accepted. Every other window goes to AnswerAck with the wrong
    // password.
    if (auto* box = qobject_cast<QMessageBox*>(&window)) {
      warnings << box->text();
      box->accept();
      return true;
    }
    return AnswerAck(window, QStringLiteral("guess"), QString());
  });
  Find<QPushButton>("AckBitBtn")->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !warnings.isEmpty(); }, kWaitMs));
  EXPECT_EQ(warnings[0], "Login failed!\n\nPlease, check the operator password and try it again.");
  // The failed login left the alarm unacknowledged.
  EXPECT_TRUE(Row(0).startsWith("[unacknowledged] ")) << Row(0).toStdString();

  watcher.SetHandler(
      [&](QWidget& window) { return AnswerAck(window, kOperatorPassword, QString()); });
  Find<QPushButton>("AckBitBtn")->click();
  ASSERT_TRUE(WaitForRow("[acknowledged by operator")) << Row(0).toStdString();
  // Both dialogs asked, since the wrong password was not held for the session.
  EXPECT_EQ(passwordAsked, QList<bool>({true, true}));
}

}  // namespace
}  // namespace korvane::testing

#include "trayalarms_test.moc"
