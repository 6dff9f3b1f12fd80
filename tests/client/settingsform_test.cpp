// The connection dialog on the offscreen platform. A small host does the main window's part:
// it fills the dialog at start and, when the user chose to reconnect, moves its control
// client to the chosen service; the real service answers.
#include "settingsform.h"

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "clientsettings.h"
#include "controlclient.h"
#include "modalanswers.h"
#include "qtwait.h"
#include "scratchfolder.h"
#include "serviceprocess.h"

namespace korvane::testing {
namespace {

// Used only on forms that have the named edit, since the result is dereferenced at once by every
// caller.
QLineEdit* Edit(const QWidget& form, const char* name) {
  return Control<QLineEdit>(form, name);
}

bool Checked(const QWidget& form, const char* radio) {
  return Control<QRadioButton>(form, radio)->isChecked();
}

// The main window's part around the dialog.
class Host {
 public:
  // The client's log lines and identifications are kept here so that Logged and WaitIdentified can
  // check them after the dialog has closed.
  explicit Host(TConnectionChooser& chooser) : chooser_(chooser) {
    client.OnLog = [this](const std::string& line) { log.push_back(line); };
    client.OnIdentified = [this](const std::string&) { ++identified; };
  }

  // The "Remote" menu item: disconnect, then connect to the chosen service.
  bool RemoteMainMenuClick() {
    TConnectionChooser::TTarget target;
    // A false answer from the chooser, as on Cancel, returns before the client is touched, so an
    // open connection stays up.
    if (!chooser_.Choose(target)) {
      return false;
    }
    // The client is disconnected before the new address and port are set, so the next Connect uses
    // only the chosen target.
    client.Disconnect();
    client.SetAddress(target.Address);
    client.SetPort(target.Port);
    client.Connect();
    return true;
  }
  // The count never resets, so a test that connected once already waits for 2 to see the next
  // connection; the wait gives up after 10 seconds.
  bool WaitIdentified(int count) {
    return QTest::qWaitFor([&] { return identified >= count; }, 10000);
  }
  bool Logged(const std::string& text) const {
    // Matches whole log lines only, not parts of a line.
    return std::find(log.begin(), log.end(), text) != log.end();
  }

  TControlClient client;
  std::vector<std::string> log;
  int identified = 0;

 private:
  TConnectionChooser& chooser_;
};

TEST(SettingsFormLoad, LocalMachineIsCheckedExactlyForTheLoopbackAddress) {
  struct Case {
    const char* address;
    int port;
    bool local;
  } const cases[] = {{"127.0.0.1", 1233, true}, {"127.0.0.2", 4000, false}};
  for (const Case& c : cases) {
    TSettingsForm form(nullptr, "/nonexistent/Korvane_client.ini");
    EXPECT_EQ(form.windowTitle(), "Remote Korvane Service");
    form.Load({QString::fromLatin1(c.address), c.port});
    EXPECT_EQ(Checked(form, "LocalRadioButton"), c.local) << c.address;
    EXPECT_EQ(Checked(form, "RemoteRadioButton"), !c.local) << c.address;
    // The port lands in the port edit of whichever choice the address selected.
    EXPECT_EQ(Edit(form, c.local ? "LocalPortEdit" : "RemotePortEdit")->text(),
              QString::number(c.port));
    EXPECT_EQ(Edit(form, "RemoteAddressEdit")->text(), c.address);
    EXPECT_EQ(Edit(form, "LocalAddressEdit")->text(), "127.0.0.1");
    EXPECT_FALSE(Edit(form, "LocalAddressEdit")->isEnabled());
    // Only the checked choice's edits take input, also after the user switches.
    for (bool local : {c.local, !c.local}) {
      // The first pass clicks the radio that is already checked and the second pass switches, so
      // enablement is checked both as loaded and after a change.
      Control<QRadioButton>(form, local ? "LocalRadioButton" : "RemoteRadioButton")->click();
      EXPECT_EQ(Edit(form, "LocalPortEdit")->isEnabled(), local) << c.address;
      EXPECT_EQ(Edit(form, "RemoteAddressEdit")->isEnabled(), !local) << c.address;
      EXPECT_EQ(Edit(form, "RemotePortEdit")->isEnabled(), !local) << c.address;
    }
  }
}

// Members are built in declaration order: folder before path, path and log before form, and form
// before host, which each initializer relies on.
class SettingsForm : public ::testing::Test {
 protected:
  SettingsForm()
      : path(folder.Path() + "/appdata/Velmar/Korvane/Korvane_client.ini"),
        form(nullptr, path, [this](const QString& line) { log.push_back(line.toStdString()); }),
        host(form) {
    service.Start();
    // This machine's service is reached on its socket, whatever port the dialog names.
    host.client.SetSocketPath(QString::fromStdString(service.SocketPath()));
  }

  // Runs the dialog: `step` fills it while it is open, message boxes get `button`.
  bool Choose(const std::function<void()>& step,
              QMessageBox::StandardButton button = QMessageBox::NoButton) {
    // The step is queued to run once the dialog shows, because the menu click below blocks in the
    // dialog's modal loop.
    modals.When(&form, step);
    modals.PressInBoxes(button);
    return host.RemoteMainMenuClick();
  }
  void Press(const char* button) { Control<QPushButton>(form, button)->click(); }

  ServiceProcess service;
  ScratchFolder folder;
  std::string path;
  std::vector<std::string> log;  // the main window's log
  TSettingsForm form;
  Host host;
  ModalAnswers modals;
};

TEST_F(SettingsForm, RemoteLoopbackIsStoredAsEnteredAndIsLocalAtTheNextStart) {
  form.Load({"127.0.0.1", 1233});
  ASSERT_TRUE(Choose(
      [&] {
        // The remote choice is picked with the loopback address, which the dialog stores as typed.
        Control<QRadioButton>(form, "RemoteRadioButton")->click();
        Edit(form, "RemoteAddressEdit")->setText("127.0.0.1");
        Edit(form, "RemotePortEdit")->setText(QString::number(service.ControlPort()));
        Press("ReconnectButton");
      },
      QMessageBox::Yes));
  // The storing question is the only box shown, and it names the INI file it would write.
  ASSERT_EQ(modals.Shown().size(), 1u);
  EXPECT_EQ(modals.Shown()[0].Title, "Confirm");
  EXPECT_EQ(modals.Shown()[0].Text.toStdString(),
            "Do you want to use this settings after restart application?\n\nThe new settings "
            "will be stored into the INI file:\n\n" +
                path);
  EXPECT_TRUE(host.WaitIdentified(1)) << "connected to the chosen service";
  // The line comes through the form's log callback only when the Yes answer stored the file.
  EXPECT_EQ(log, std::vector<std::string>{"INI file " + path + " was changed"});

  const TClientSettings stored = TClientSettings::Load(path);
  EXPECT_EQ(stored.Address, "127.0.0.1");
  EXPECT_EQ(stored.Port, service.ControlPort());
  TSettingsForm next(nullptr, path);
  // A fresh form loading the stored values shows them as local, because the address is 127.0.0.1.
  next.Load({QString::fromStdString(stored.Address), stored.Port});
  EXPECT_TRUE(Checked(next, "LocalRadioButton"));
  EXPECT_EQ(Edit(next, "LocalPortEdit")->text(), QString::number(service.ControlPort()));
}

TEST_F(SettingsForm, NoToStoringReconnectsForThisSessionOnly) {
  form.Load({"127.0.0.2", 1233});
  ASSERT_TRUE(Choose(
      [&] {
        Control<QRadioButton>(form, "LocalRadioButton")->click();
        Edit(form, "LocalPortEdit")->setText(QString::number(service.ControlPort()));
        Press("ReconnectButton");
      },
      QMessageBox::No));
  EXPECT_EQ(modals.Shown(ShownModal::Message).size(), 1u) << "the question";
  EXPECT_TRUE(host.WaitIdentified(1));
  EXPECT_EQ(host.client.Address(), "127.0.0.1");
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_TRUE(log.empty());
}

TEST_F(SettingsForm, CancelKeepsTheConnectionAndTheDialogAsTheyWere) {
  form.Load({"127.0.0.1", service.ControlPort()});
  host.client.SetPort(service.ControlPort());
  host.client.Connect();
  ASSERT_TRUE(host.WaitIdentified(1));
  EXPECT_FALSE(Choose([&] {
    // The dialog is edited and then cancelled, so the checks below prove it went back to what Load
    // gave it.
    Control<QRadioButton>(form, "RemoteRadioButton")->click();
    Edit(form, "RemoteAddressEdit")->setText("127.0.0.3");
    Press("CancelButton");
  }));
  EXPECT_TRUE(modals.Shown().empty());
  EXPECT_TRUE(host.client.IsConnected());
  EXPECT_TRUE(Checked(form, "LocalRadioButton"));
  EXPECT_EQ(Edit(form, "RemoteAddressEdit")->text(), "127.0.0.1");
  EXPECT_FALSE(std::filesystem::exists(path));
}

// As after the platform's conversion error: reported, nothing stored, and the client is left
// disconnected until the dialog is used again.
TEST_F(SettingsForm, ABadPortLeavesTheClientDisconnected) {
  form.Load({"127.0.0.1", service.ControlPort()});
  host.client.SetPort(service.ControlPort());
  host.client.Connect();
  ASSERT_TRUE(host.WaitIdentified(1));
  // The inputs are a non-number, an empty field and a value one above 65535; each one is refused.
  for (const char* typed : {"12ab", "", "65536"}) {
    // The dialog still reports a choice, so the host disconnects and its Connect fails, which is
    // logged as a connect exception.
    ASSERT_TRUE(Choose([&] {
      Edit(form, "LocalPortEdit")->setText(QString::fromLatin1(typed));
      Press("ReconnectButton");
    }));
    const auto boxes = modals.Shown(ShownModal::Message);
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back().Text.toStdString(),
              std::string("'") + typed + "' is not a valid port number");
    EXPECT_FALSE(host.client.IsConnected()) << typed;
    EXPECT_TRUE(host.Logged("Control Client: Connect exception")) << typed;
  }
  // Shown keeps every box of the fixture, so 3 means one error per input and no storing question.
  EXPECT_EQ(modals.Shown(ShownModal::Message).size(), 3u) << "no storing question";
  EXPECT_FALSE(std::filesystem::exists(path));

  ASSERT_TRUE(Choose(
      [&] {
        Edit(form, "LocalPortEdit")->setText(QString::number(service.ControlPort()));
        Press("ReconnectButton");
      },
      QMessageBox::No));
  // The identification count reaches 2 only when this new connection, after the first one, is
  // identified.
  EXPECT_TRUE(host.WaitIdentified(2)) << "the dialog used again";
}

}  // namespace
}  // namespace korvane::testing
