// The tray notifier's window offscreen against the real service: events that rules send,
// sounds and programs that actions ask for, the connection coming and going, and the
// start-type item over a fake service manager. Controls are found by their object names.
#include "toolsmainform.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QListView>
#include <QListWidget>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "controlcustom.h"
#include "controlprotocol.h"
#include "custaction.h"
#include "devcondition.h"
#include "eventually.h"
#include "execdata.h"
#include "fakestarttype.h"
#include "passwd.h"
#include "programaction.h"
#include "qtwait.h"
#include "recordtypes.h"
#include "rule.h"
#include "scratchfolder.h"
#include "serviceprocess.h"
#include "soundaction.h"
#include "systemctlstarttype.h"
#include "testclient.h"
#include "testdata.h"
#include "testuser.h"

namespace korvane::testing {
namespace {

constexpr int kWaitMs = 10000;
constexpr char kEnterprise[] = "1.3.6.1.4.1.32473";

std::vector<uint8_t> Encode(const TPersist& record) {
  std::vector<uint8_t> buffer(TPersist::kRecordBufferSize);
  const int n = record.WriteBinary(buffer.data(), static_cast<int>(buffer.size()));
  buffer.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return buffer;
}

// A mono 16-bit PCM WAV of 50 ms silence.
void WriteWav(const std::string& path) {
  const uint32_t rate = 8000;
  const uint32_t dataBytes = rate / 20 * 2;
  std::string bytes;
  auto put = [&bytes](uint32_t value, int size) {
    for (int i = 0; i < size; ++i) {
      bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
  };
  bytes += "RIFF";
  put(36 + dataBytes, 4);
  bytes += "WAVEfmt ";
  put(16, 4);
  put(1, 2);  // PCM
  put(1, 2);  // mono
  put(rate, 4);
  put(rate * 2, 4);
  put(2, 2);
  put(16, 2);
  bytes += "data";
  put(dataBytes, 4);
  bytes.append(dataBytes, '\0');
  WriteText(path, bytes);
}

class Tray : public ::testing::Test {
 protected:
  // A window for the service at 127.0.0.1:`port` on this machine, so on the local socket
  // `socket` (by default one where nothing listens), with the start type `kind` behind its
  // menu item.
  void MakeForm(int port, TStartType::Kind kind = TStartType::kManual,
                const std::string& socket = {},
                QString clientProgram = QStringLiteral("/nonexistent/Korvane_client")) {
    auto fake = std::make_unique<FakeStartType>(kind);
    startType = fake.get();
    TClientSettings settings;
    settings.Port = port;
    settings.Socket = socket.empty() ? scratch.File("nothing.sock") : socket;
    form = std::make_unique<TToolsMainForm>(settings, std::move(fake), std::move(clientProgram));
  }

  template <class T>
  T* Find(const char* name) const {
    T* found = form->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
  QString Text(const char* label) const { return Find<QLabel>(label)->text(); }
  QString Tip() const { return Find<QSystemTrayIcon>("TrayIcon")->toolTip(); }
  QAction* StartOnStartup() const { return Find<QAction>("PopupMenuStartOnSturtup"); }
  QAbstractItemModel* Events() const { return Find<QListView>("TrapListBox")->model(); }
  QString Row(int row) const { return Events()->index(row, 0).data().toString(); }

  // The lines of the activity log window.
  QStringList LogLines() const {
    QStringList lines;
    for (QWidget* window : QApplication::topLevelWidgets()) {
      if (auto* list = window->findChild<QListWidget*>(QStringLiteral("LogListBox"))) {
        for (int i = 0; i < list->count(); ++i) {
          lines << list->item(i)->text();
        }
      }
    }
    return lines;
  }

  ScratchFolder scratch;
  FakeStartType* startType = nullptr;
  std::unique_ptr<TToolsMainForm> form;
};

// Sends the frame of one message to `peer`.
void SendMessage(QIODevice& peer, uint16_t kind, int32_t code, const std::vector<uint8_t>& body) {
  const auto message = TControlCustom::Message(kind, code, 0, body.data(), body.size());
  const auto frame = TControlCustom::Frame(message.data(), message.size());
  peer.write(reinterpret_cast<const char*>(frame.data()), static_cast<qint64>(frame.size()));
}

std::vector<uint8_t> Bytes(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

class TrayWithService : public Tray {
 protected:
  void SetUp() override {
    service.Start();
    admin = std::make_unique<TestClient>(service.ControlPort());
    ASSERT_EQ(admin->Login("qopel"), lrLoggedIn);
    MakeForm(service.ControlPort(), TStartType::kManual, service.SocketPath());
    ASSERT_TRUE(QTest::qWaitFor([&] { return Tip() == "Korvane Systray - 127.0.0.1"; }, kWaitMs))
        << Tip().toStdString();
  }

  // Runs the action of a rule named `name` of `actionType` as a test from the logged-in
  // client, with the event that `event` sets up.
  void RunTest(const std::string& name, int32_t actionType,
               const std::function<void(TCustAction&)>& action,
               const std::function<void(TRuleData&)>& event = {}) {
    TTestData request(nullptr);
    request.TestRule().Name = name;
    request.TestRule().SetActionType(actionType);
    action(request.TestRule().Action());
    if (event) {
      event(request.TestEvent());
    }
    admin->SendData(dcTest, 0, Encode(request));
  }

  // True once the service has passed `text` to the logged-in client, while the tray's
  // event loop keeps running.
  bool AdminSees(const std::string& text) {
    return QTest::qWaitFor(
        [&] { return admin->WaitForText(text, std::chrono::milliseconds(20)).has_value(); },
        kWaitMs);
  }

  // Adds `rule` through the logged-in client and waits for the service's announcement.
  void AddRule(TRule& rule) {
    admin->SendData(dcRuleAdd, 0, Encode(rule));
    ASSERT_TRUE(admin->WaitForData(dcRuleAdd));
  }

  // Sends a standard SNMPv1 cold start from 127.0.0.1 to the service's trap port; snmptrap
  // neither reads nor writes the machine's files.
  void SendColdStart() {
    const std::string folder = service.Folder() + "/snmp";
    std::filesystem::create_directories(folder);
    const std::string command =
        "SNMPCONFPATH=" + folder + " SNMP_PERSISTENT_DIR=" + folder +
        " snmptrap --noPersistentSave=1 --noPersistentLoad=1 -M /nonexistent -m '' -v 1 -c "
        "public 127.0.0.1:" +
        std::to_string(service.TrapPort()) + " " + kEnterprise + ".1.2 127.0.0.1 0 0 '' " +
        ">/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }

  ServiceProcess service;
  std::unique_ptr<TestClient> admin;
};

// The row's time comes first, in the system's time format; the rest is fixed text.
void ExpectRow(const QString& row, const QString& afterTime) {
  static const QRegularExpression timePrefix(QStringLiteral("^\\d{1,2}:\\d{2}:\\d{2}[^:]*: "));
  const QRegularExpressionMatch match = timePrefix.match(row);
  ASSERT_TRUE(match.hasMatch()) << row.toStdString();
  EXPECT_EQ(row.mid(match.capturedLength()).toStdString(), afterTime.toStdString());
}

TEST_F(TrayWithService, EventsAreListedDetailedAndBringUpTheWindow) {
  ASSERT_FALSE(form->isVisible()) << "the tray starts hidden";
  const QColor plain = Find<QLabel>("ValueLabel")->palette().color(QPalette::WindowText);

  // With a pop-up text: the row is time, rule and that text.
  RunTest(
      "Hot", atNone,
      [](TCustAction& a) {
        a.PopupEnable = 1;
        a.AlarmPopupMsg = "Server room too hot";
      },
      [](TRuleData& e) {
        e.SensorName = "Temperature";
        e.DeviceName = "Rack A";
        e.MAC = "00:0a:59:00:00:01";
        e.IP = "127.0.0.2";
        e.Value = "31.5 °C";
        e.State = "alarm";
      });
  ASSERT_TRUE(QTest::qWaitFor([&] { return Events()->rowCount() == 1; }, kWaitMs));
  ExpectRow(Row(0), "Rule: Hot; Server room too hot");
  EXPECT_TRUE(QTest::qWaitFor([&] { return form->isVisible(); }, kWaitMs));
  EXPECT_EQ(Text("NamePanelCaption"), "Hot");
  EXPECT_EQ(Text("DevLabel"), "Rack A <00:0a:59:00:00:01>");
  EXPECT_EQ(Text("AddrLabel"), "127.0.0.2");
  EXPECT_EQ(Text("NameLabel"), "Temperature");
  EXPECT_EQ(Text("ValueLabel"), "31.5 °C");
  EXPECT_EQ(Text("AlarmLabel"), "alarm");
  EXPECT_EQ(Find<QLabel>("AlarmLabel")->palette().color(QPalette::WindowText), QColor(Qt::red));
  EXPECT_TRUE(Text("TimeLabel").contains(QStringLiteral(", "))) << Text("TimeLabel").toStdString();

  // Without one: source = value, status and device; "Alarm" is not the alarm status and an
  // empty MAC adds no brackets.
  RunTest(
      "Door", atNone, [](TCustAction& a) { a.PopupEnable = 1; },
      [](TRuleData& e) {
        e.SensorName = "Door contact";
        e.DeviceName = "Rack B";
        e.IP = "127.0.0.3";
        e.Value = "open";
        e.State = "Alarm";
      });
  ASSERT_TRUE(QTest::qWaitFor([&] { return Events()->rowCount() == 2; }, kWaitMs));
  ExpectRow(Row(1), "Rule: Door; Source: Door contact = open; Status: Alarm; Device: Rack B");
  EXPECT_EQ(Find<QListView>("TrapListBox")->currentIndex().row(), 1) << "the new event is selected";
  EXPECT_EQ(Text("DevLabel"), "Rack B");
  EXPECT_EQ(Text("AlarmLabel"), "Alarm");
  EXPECT_EQ(Find<QLabel>("AlarmLabel")->palette().color(QPalette::WindowText), plain);

  // A device power-up from a real cold-start trap: the address is the source, no device.
  TRule powerUp(nullptr);
  powerUp.Name = "Power up";
  powerUp.SetConditionType(ctDevice);
  static_cast<TDevCondition&>(powerUp.Condition()).IP = "";
  AddRule(powerUp);
  SendColdStart();
  ASSERT_TRUE(QTest::qWaitFor([&] { return Events()->rowCount() == 3; }, kWaitMs));
  ExpectRow(Row(2), "Rule: Power up; Source: 127.0.0.1 = start; Status: alarm");
  EXPECT_EQ(Text("DevLabel"), "-");
  EXPECT_EQ(Text("NameLabel"), "-");
  EXPECT_EQ(Text("AddrLabel"), "127.0.0.1");

  // Choosing an earlier row shows its details again.
  auto* list = Find<QListView>("TrapListBox");
  list->setCurrentIndex(Events()->index(0, 0));
  EXPECT_EQ(Text("NamePanelCaption"), "Hot");
  EXPECT_EQ(Find<QLabel>("AlarmLabel")->palette().color(QPalette::WindowText), QColor(Qt::red));

  // "Clear All" empties the list and the details and hides the window.
  Find<QPushButton>("ClearBitBtn")->click();
  EXPECT_EQ(Events()->rowCount(), 0);
  for (const char* label : {"NamePanelCaption", "TimeLabel", "DevLabel", "AddrLabel", "NameLabel",
                            "ValueLabel", "AlarmLabel"}) {
    EXPECT_EQ(Text(label), "-") << label;
  }
  EXPECT_FALSE(form->isVisible());
}

// The pop-up of an event (a test action in the rule editor, say) stays clear of the dialogs
// that open in the middle of the screen: it comes up in the lower right corner of the free
// area. (That it leaves the focus where it is the offscreen platform cannot show: it
// activates every window it shows.) Shown from the tray menu, it comes up in the middle.
TEST_F(TrayWithService, TheEventPopupComesUpInTheCornerNotInTheMiddle) {
  RunTest("Relay test", atNone, [](TCustAction& a) { a.PopupEnable = 1; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return form->isVisible(); }, kWaitMs));
  const QRect free = QGuiApplication::primaryScreen()->availableGeometry();
  const QRect popup = form->frameGeometry();
  EXPECT_TRUE(free.contains(popup));
  // The window frame is known only once shown: the margin may be a frame's width less.
  EXPECT_LE(free.right() - popup.right(), TToolsMainForm::kEdgeMargin);
  EXPECT_LE(free.bottom() - popup.bottom(), TToolsMainForm::kEdgeMargin);

  Find<QPushButton>("HideBitBtn")->click();
  Find<QAction>("ShowPopupMenu")->trigger();
  ASSERT_TRUE(QTest::qWaitFor([&] { return form->isVisible(); }, kWaitMs));
  EXPECT_TRUE(form->frameGeometry().contains(free.center()));
}

// "Open Korvane" opens the configuration client on the rule of the event in view.
TEST_F(TrayWithService, OpenKorvaneShowsTheRuleOfTheEventInView) {
  ScratchFolder folder;
  const std::string program = folder.File("Korvane_client");
  const std::string arguments = folder.File("arguments");
  WriteText(program, "#!/bin/sh\necho \"$@\" > '" + arguments + "'\n");
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  MakeForm(service.ControlPort(), TStartType::kManual, service.SocketPath(),
           QString::fromStdString(program));
  ASSERT_TRUE(QTest::qWaitFor([&] { return Tip() == "Korvane Systray - 127.0.0.1"; }, kWaitMs));
  TRule first(nullptr);
  first.Name = "First";
  AddRule(first);  // rule 1
  TRule powerUp(nullptr);
  powerUp.Name = "Power up";
  powerUp.SetConditionType(ctDevice);
  static_cast<TDevCondition&>(powerUp.Condition()).IP = "";
  AddRule(powerUp);  // rule 2
  SendColdStart();
  ASSERT_TRUE(QTest::qWaitFor([&] { return Events()->rowCount() == 1; }, kWaitMs));

  Find<QPushButton>("ShowConfigBitBtn")->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return std::filesystem::exists(arguments); }, kWaitMs));
  EXPECT_EQ(ReadText(arguments), "--show-rule 2\n");
}

TEST_F(TrayWithService, SoundResultsGoBackToEveryClient) {
  ScratchFolder folder;
  const std::string wav = folder.File("bell.wav");
  WriteWav(wav);
  struct Case {
    std::string path;
    std::string line;
  };
  const Case cases[] = {
      {wav, "Sound '" + wav + "' played successfully"},
      {"", "Playing sound '' failed"},
      {folder.File("missing.wav"), "Playing sound '" + folder.File("missing.wav") + "' failed"},
  };
  for (const Case& c : cases) {
    RunTest("Bell", atSound, [&](TCustAction& a) {
      a.PopupEnable = 0;
      static_cast<TSoundAction&>(a).Sound = c.path;
    });
    EXPECT_TRUE(AdminSees(c.line)) << c.line;
    // The tray hears its own line back in its activity log.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return LogLines().filter(QString::fromStdString(c.line)).size() == 1; }, kWaitMs))
        << c.line;
  }
}

TEST_F(TrayWithService, RunApplicationStartsTheProgramInThisSession) {
  ScratchFolder folder;
  const std::string args = folder.File("args");
  const std::string recorder = folder.File("record args");
  WriteText(recorder, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + args + "'\n");
  std::filesystem::permissions(recorder, std::filesystem::perms::owner_all);

  RunTest("Desk", atGuiRun, [&](TCustAction& a) {
    a.PopupEnable = 0;
    static_cast<TProgramAction&>(a).Cmd = recorder;
    static_cast<TProgramAction&>(a).Params = "-x \"a b\" $(id)";
  });
  EXPECT_TRUE(AdminSees("Program '" + recorder + "' launched successfully"));
  ASSERT_TRUE(Eventually([&] { return !ReadText(args).empty(); }));
  EXPECT_EQ(ReadText(args), "-x\na b\n$(id)\n");

  const std::string missing = folder.File("missing");
  RunTest("Desk", atGuiRun, [&](TCustAction& a) {
    a.PopupEnable = 0;
    static_cast<TProgramAction&>(a).Cmd = missing;
  });
  EXPECT_TRUE(AdminSees("Executing program '" + missing + "' failed"));
}

TEST_F(TrayWithService, ReconnectsWithinItsTimerWhenTheServiceReturns) {
  auto* timer = Find<QTimer>("ConnectTimer");
  EXPECT_FALSE(timer->isActive()) << "no retries while connected";
  EXPECT_EQ(timer->interval(), 10000);

  admin.reset();
  service.Stop();
  ASSERT_TRUE(QTest::qWaitFor([&] { return Tip() == "Korvane Systray - DISCONNECTED"; }, kWaitMs));
  EXPECT_TRUE(timer->isActive());

  service.Start();
  // The next try comes at most one interval after the disconnect.
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return Tip() == "Korvane Systray - 127.0.0.1"; }, 10000 + 2000));
  EXPECT_FALSE(timer->isActive());
  EXPECT_FALSE(LogLines().filter(QStringLiteral("Control Client: Disconnect")).isEmpty());
}

TEST_F(Tray, WithoutServiceTheTrayRetriesAndSaysSo) {
  MakeForm(FreePort());
  EXPECT_EQ(Tip(), "Korvane Systray - DISCONNECTED");
  EXPECT_TRUE(Find<QTimer>("ConnectTimer")->isActive());
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return !LogLines().filter(QStringLiteral("Control Client: Connect error")).isEmpty(); },
      kWaitMs));
  // Offscreen there is no notification area: the log says so, once.
  if (!QSystemTrayIcon::isSystemTrayAvailable()) {
    EXPECT_EQ(LogLines().filter(QStringLiteral("no notification area")).size(), 1);
  }
}

TEST_F(Tray, MenuItemsInTheirOrder) {
  MakeForm(FreePort());
  QStringList texts;
  for (QAction* action : Find<QMenu>("PopupMenu")->actions()) {
    texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
  }
  EXPECT_EQ(texts.join(QLatin1Char('|')).toStdString(),
            "Show Korvane &Popup|&Open Korvane|Show Activity &Log|-|&Start on Sturtup|-|&Cancel|"
            "&Exit");
  EXPECT_EQ(Find<QSystemTrayIcon>("TrayIcon")->contextMenu(), Find<QMenu>("PopupMenu"));
}

TEST_F(Tray, TheWindowHidesInsteadOfClosingAndExitEndsTheProgram) {
  MakeForm(FreePort());
  Find<QAction>("ShowPopupMenu")->trigger();
  ASSERT_TRUE(QTest::qWaitFor([&] { return form->isVisible(); }, kWaitMs));
  EXPECT_TRUE(form->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_EQ(form->windowTitle(), "Korvane Popup");
  form->close();
  EXPECT_FALSE(form->isVisible());

  Find<QAction>("ShowPopupMenu")->trigger();
  ASSERT_TRUE(QTest::qWaitFor([&] { return form->isVisible(); }, kWaitMs));
  form->showMinimized();
  EXPECT_TRUE(QTest::qWaitFor([&] { return !form->isVisible(); }, kWaitMs));

  bool exitRequested = false;
  QObject::connect(form.get(), &TToolsMainForm::ExitRequested, [&] { exitRequested = true; });
  Find<QAction>("QuitPopupMenu")->trigger();
  EXPECT_TRUE(exitRequested);
}

TEST_F(Tray, TurningToAnotherWindowHidesThePopupAndThePopupClosesTheLog) {
  MakeForm(FreePort());
  Find<QAction>("ShowPopupMenu")->trigger();
  ASSERT_TRUE(QTest::qWaitFor([&] { return form->isVisible(); }, kWaitMs));
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));

  // The log window takes the focus: the pop-up goes away, the log stays.
  Find<QPushButton>("LogBitBtn")->click();
  QWidget* log = nullptr;
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window->objectName() == QLatin1String("TLogForm") && window->isVisible()) {
      log = window;
    }
  }
  ASSERT_NE(log, nullptr);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !form->isVisible(); }, kWaitMs));
  EXPECT_TRUE(log->isVisible());

  // Showing the pop-up again closes the log window.
  Find<QAction>("ShowPopupMenu")->trigger();
  EXPECT_TRUE(QTest::qWaitFor([&] { return form->isVisible(); }, kWaitMs));
  EXPECT_FALSE(log->isVisible());
}

// What the service never sends: bodies that do not decode are ignored without a word.
TEST_F(Tray, BodiesThatDoNotDecodeAreIgnored) {
  QLocalServer server;
  ASSERT_TRUE(server.listen(QString::fromStdString(scratch.File("service.sock"))));
  MakeForm(FreePort(), TStartType::kManual, scratch.File("service.sock"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.hasPendingConnections(); }, kWaitMs));
  std::unique_ptr<QLocalSocket> peer(server.nextPendingConnection());
  SendMessage(*peer, mkChallenge, 0, Bytes(MakeChallenge(3, 1, 1)));
  auto send = [&](int32_t code, const std::vector<uint8_t>& body) {
    SendMessage(*peer, mkData, code, body);
  };

  const std::vector<uint8_t> garbage{9, 9, 9, 9, 9};
  send(dcEvent, garbage);
  send(dcEvent, {});
  send(dcRunProgram, garbage);
  TRuleData event(0, 0);
  event.RuleName = "After the garbage";
  send(dcEvent, Encode(event));
  ASSERT_TRUE(QTest::qWaitFor([&] { return Events()->rowCount() == 1; }, kWaitMs));
  EXPECT_TRUE(Row(0).contains(QStringLiteral("After the garbage")));
  // A sound request last: its result line marks the end of what the tray sent back, and
  // nothing before it answered the program request.
  send(dcPlaySound, {});
  QByteArray sent;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        sent += peer->readAll();
        return sent.contains("Playing sound '' failed");
      },
      kWaitMs));
  EXPECT_FALSE(sent.contains("rogram")) << sent.toStdString();  // either result line
}

// A program that holds the control port while the service is down (restart, upgrade) is
// never reached; one that holds the socket path as another user than the service's is not
// believed; and before a valid challenge nothing counts. No program starts.
class TrayAndAFakeService : public Tray {
 protected:
  std::vector<uint8_t> RunMarker() const {
    TExecData request("/usr/bin/touch", marker);
    return Encode(request);
  }
  bool ProgramRan() {
    QTest::qWait(300);  // a started program would have made the marker by now
    return std::filesystem::exists(marker);
  }
  const std::string marker = scratch.File("ran");
};

TEST_F(TrayAndAFakeService, AListenerOnTheControlPortIsNeverReached) {
  QTcpServer port;
  ASSERT_TRUE(port.listen(QHostAddress::LocalHost, 0));
  QObject::connect(&port, &QTcpServer::newConnection, [&] {
    QTcpSocket* peer = port.nextPendingConnection();
    SendMessage(*peer, mkChallenge, 0, Bytes(MakeChallenge(3, 1, 1)));
    SendMessage(*peer, mkData, dcRunProgram, RunMarker());
  });
  MakeForm(port.serverPort());
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return !LogLines().filter(QStringLiteral("Control Client: Connect error")).isEmpty(); },
      kWaitMs));
  EXPECT_FALSE(ProgramRan());
  EXPECT_EQ(Tip(), "Korvane Systray - DISCONNECTED");
}

TEST_F(TrayAndAFakeService, AnotherUsersListenerOnTheSocketIsNotTheService) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root to listen as another user";
  }
  TestUser stranger;
  ASSERT_TRUE(stranger.Made());
  ASSERT_EQ(::chmod(scratch.Path().c_str(), 01777), 0);  // the service is down; anyone may
  const QString path = QString::fromStdString(scratch.File("Korvane2_srv.sock"));
  QLocalServer fake;
  ASSERT_TRUE(stranger.As([&] { return fake.listen(path); }));
  QObject::connect(&fake, &QLocalServer::newConnection, [&] {
    QLocalSocket* peer = fake.nextPendingConnection();
    SendMessage(*peer, mkChallenge, 0, Bytes(MakeChallenge(3, 1, 1)));
    SendMessage(*peer, mkData, dcRunProgram, RunMarker());
  });
  MakeForm(FreePort(), TStartType::kManual, path.toStdString());
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return !LogLines().filter(QStringLiteral("Service not verified")).isEmpty(); },
      kWaitMs));
  EXPECT_FALSE(ProgramRan());
  EXPECT_EQ(Tip(), "Korvane Systray - DISCONNECTED");
}

TEST_F(TrayAndAFakeService, NothingCountsBeforeTheServiceIdentifiedItself) {
  QLocalServer server;
  ASSERT_TRUE(server.listen(QString::fromStdString(scratch.File("service.sock"))));
  MakeForm(FreePort(), TStartType::kManual, scratch.File("service.sock"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.hasPendingConnections(); }, kWaitMs));
  std::unique_ptr<QLocalSocket> peer(server.nextPendingConnection());
  SendMessage(*peer, mkData, dcRunProgram, RunMarker());
  SendMessage(*peer, mkChallenge, 0, Bytes("not-a-token!"));
  SendMessage(*peer, mkData, dcRunProgram, RunMarker());
  EXPECT_FALSE(ProgramRan());
  SendMessage(*peer, mkChallenge, 0, Bytes(MakeChallenge(3, 1, 1)));
  SendMessage(*peer, mkData, dcRunProgram, RunMarker());
  EXPECT_TRUE(QTest::qWaitFor([&] { return std::filesystem::exists(marker); }, kWaitMs))
      << "the checked service is obeyed";
}

// Receives the URLs that the window asks the desktop to open.
class UrlCatcher : public QObject {
  Q_OBJECT

 public:
  UrlCatcher() { QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "Open"); }
  ~UrlCatcher() override { QDesktopServices::unsetUrlHandler(QStringLiteral("http")); }
  QList<QUrl> opened;

 public slots:
  void Open(const QUrl& url) { opened << url; }
};

TEST_F(TrayWithService, TheAddressOpensTheDevicesWebPage) {
  UrlCatcher urls;
  auto* address = Find<QLabel>("AddrLabel");
  QTest::mouseClick(address, Qt::LeftButton);
  EXPECT_TRUE(urls.opened.isEmpty()) << "no event, no link";
  EXPECT_EQ(address->cursor().shape(), Qt::ArrowCursor);

  RunTest(
      "Hot", atNone, [](TCustAction& a) { a.PopupEnable = 1; },
      [](TRuleData& e) { e.IP = "127.0.0.2"; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return Text("AddrLabel") == "127.0.0.2"; }, kWaitMs));
  EXPECT_EQ(address->cursor().shape(), Qt::PointingHandCursor);
  QTest::mouseClick(address, Qt::LeftButton);
  ASSERT_EQ(urls.opened.size(), 1);
  EXPECT_EQ(urls.opened.front().toString().toStdString(), "http://127.0.0.2/");
}

// systemctl may take its time (the manager busy, a slow disk): the tray does not wait for it.
TEST_F(Tray, TheServiceManagerIsAskedWithoutWaitingForIt) {
  ScratchFolder folder;
  const std::string release = folder.File("release");
  const std::string program = folder.File("systemctl");
  WriteText(program, "#!/bin/sh\ntouch '" + folder.File("asked") + "'\nwhile [ ! -e '" + release +
                         "' ]; do sleep 0.02; done\necho enabled\n");
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  TClientSettings settings;
  settings.Port = FreePort();
  form = std::make_unique<TToolsMainForm>(
      settings, std::make_unique<TSystemctlStartType>(QString::fromStdString(program)),
      QStringLiteral("/nonexistent/Korvane_client"));
  // Built while systemctl still waits: the item waits for the answer, the window does not.
  EXPECT_FALSE(StartOnStartup()->isEnabled());
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return std::filesystem::exists(folder.File("asked")); }, kWaitMs));
  EXPECT_FALSE(StartOnStartup()->isEnabled());

  WriteText(release, "");
  EXPECT_TRUE(QTest::qWaitFor([&] { return StartOnStartup()->isEnabled(); }, kWaitMs));
  EXPECT_TRUE(StartOnStartup()->isChecked());
}

TEST_F(Tray, StartOnStartupFollowsTheServicesStartType) {
  struct Case {
    TStartType::Kind kind;
    bool checked;
    bool enabled;
  };
  for (const Case& c :
       {Case{TStartType::kAutomatic, true, true}, Case{TStartType::kManual, false, true},
        Case{TStartType::kUnknown, false, false}}) {
    MakeForm(FreePort(), c.kind);
    QTest::qWait(0);  // the answer comes from the event loop
    EXPECT_EQ(StartOnStartup()->isChecked(), c.checked) << c.kind;
    EXPECT_EQ(StartOnStartup()->isEnabled(), c.enabled) << c.kind;
  }
}

TEST_F(Tray, StartOnStartupChangesTheStartTypeOrKeepsTheTick) {
  MakeForm(FreePort(), TStartType::kManual);
  ModalWatcher boxes;
  ASSERT_TRUE(QTest::qWaitFor([&] { return StartOnStartup()->isEnabled(); }, kWaitMs));

  // A user without the right: the error box, and the item stays unticked.
  startType->next = TStartType::Outcome::NotAllowed;
  StartOnStartup()->trigger();
  EXPECT_FALSE(StartOnStartup()->isChecked()) << "the tick waits for the outcome";
  ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.MessageBoxes().size() == 1; }, kWaitMs));
  EXPECT_EQ(boxes.MessageBoxes()[0].icon, QMessageBox::Critical);
  EXPECT_EQ(boxes.MessageBoxes()[0].text.toStdString(),
            "You are not allowed to change Korvane service statup type.\n\nPlease, run the tools "
            "as administrator and try it once again.");
  EXPECT_FALSE(StartOnStartup()->isChecked());
  EXPECT_EQ(startType->kind, TStartType::kManual);

  // Allowed: ticked after the change, with the information box.
  startType->next = TStartType::Outcome::Changed;
  StartOnStartup()->trigger();
  ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.MessageBoxes().size() == 2; }, kWaitMs));
  EXPECT_EQ(boxes.MessageBoxes()[1].icon, QMessageBox::Information);
  EXPECT_EQ(boxes.MessageBoxes()[1].text.toStdString(),
            "Korvane service statup type has been successfully changed.\n\nThe settings will be "
            "applied after system reboot.");
  EXPECT_TRUE(StartOnStartup()->isChecked());
  EXPECT_EQ(startType->kind, TStartType::kAutomatic);

  // Another failure: the manager's reason is shown and the tick stays.
  startType->next = TStartType::Outcome::Failed;
  StartOnStartup()->trigger();
  ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.MessageBoxes().size() == 3; }, kWaitMs));
  EXPECT_TRUE(boxes.MessageBoxes()[2].text.contains(QStringLiteral("Unit file is masked.")));
  EXPECT_TRUE(StartOnStartup()->isChecked());
  EXPECT_TRUE(StartOnStartup()->isEnabled());
  EXPECT_EQ(startType->requests, (std::vector<bool>{true, true, false}));
}

}  // namespace
}  // namespace korvane::testing

#include "toolsmainform_test.moc"
