// The device dialog offscreen against simulated boxes: merging what the search finds into
// the caller's list, adding devices by address with the dialog's three messages, and the
// ticked entries read back in order (through TDeviceDialogs as the rule editor does).
#include "deviceform.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <memory>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "deviceaddress.h"
#include "devicedialogs.h"
#include "devicesimulator.h"
#include "modaldriver.h"

namespace korvane::testing {
namespace {

class DeviceFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A box the search does not reach (its own simulator, searched by nobody) ...
    hidden_ = std::make_unique<TDeviceSimulator>(
        std::vector<sim::TSimDeviceConfig>{SimBox(24, "Hidden room", "127.0.0.9")});
    ASSERT_TRUE(hidden_->Started()) << hidden_->Error();
    // ... and the boxes it finds; this simulator is the one the library searches.
    devices_ = std::make_unique<TDeviceSimulator>(FoundSimBoxes());
    ASSERT_TRUE(devices_->Started()) << devices_->Error();
  }

  std::string Where(const char* address, int port) const {
    return std::string(address) + ":" + std::to_string(port);
  }

  static void Add(QWidget& form, const std::string& typed) {
    form.findChild<QLineEdit*>("RemoteEdit")->setText(QString::fromStdString(typed));
    form.findChild<QPushButton*>("AddButton")->click();
  }

  static bool Waiting(QWidget& form) { return form.findChild<QWidget*>("WaitPanel")->isVisible(); }

  std::unique_ptr<TDeviceSimulator> hidden_;
  std::unique_ptr<TDeviceSimulator> devices_;
};

TEST_F(DeviceFormTest, MergesFoundDevicesAndAddsByAddress) {
  TDeviceForm form(nullptr);
  TModalDriver driver(&form);
  const int roomPort = devices_->WebPort(0);
  form.AddDevice({{}, "127.0.0.2", roomPort, false}, true);
  form.AddDevice({{}, "127.0.0.7", 8080, false}, false);
  form.show();
  EXPECT_TRUE(Waiting(form));
  ASSERT_TRUE(QTest::qWaitFor([&] { return form.Devices().size() == 4; }, 10000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Waiting(form); }, 5000));

  // The caller's entry takes the name and is marked local; supported found boxes follow,
  // not ticked; the model 33 box is not offered.
  auto devices = form.Devices();
  EXPECT_EQ(devices[0].Name, "Server room");
  EXPECT_TRUE(devices[0].Local);
  EXPECT_FALSE(devices[1].Local);
  std::vector<std::string> found = {devices[2].Name, devices[3].Name};
  EXPECT_THAT(found, ::testing::UnorderedElementsAre("Cellar", "Locked box"));
  EXPECT_TRUE(devices[2].Local && devices[3].Local);
  ASSERT_EQ(form.TickedDevices().size(), 1u);

  struct Case {
    std::string typed;
    QMessageBox::Icon icon;
    const char* text;
  };
  const Case cases[] = {
      {"http://" + Where("127.0.0.4", devices_->WebPort(2)), QMessageBox::Information,
       "This device is not supported!"},
      {Where("127.0.0.2", roomPort) + "/index.html", QMessageBox::Information,
       "This device is already contained in the list!"},
  };
  for (const Case& c : cases) {
    const size_t shown = driver.Boxes().size();
    Add(form, c.typed);
    ASSERT_TRUE(QTest::qWaitFor([&] { return driver.Boxes().size() == shown + 1; }, 10000))
        << c.typed;
    EXPECT_EQ(driver.Boxes().back().Text, c.text) << c.typed;
    EXPECT_EQ(driver.Boxes().back().Icon, c.icon) << c.typed;
    EXPECT_EQ(form.Devices().size(), 4u) << c.typed;
    EXPECT_FALSE(Waiting(form)) << c.typed;
  }

  // A device the search did not find is added at the end, ticked, under the typed host; the
  // scheme may come in capitals, and the field is empty for the next address.
  Add(form, "HTTP://" + Where("127.0.0.9", hidden_->WebPort(0)));
  ASSERT_TRUE(QTest::qWaitFor([&] { return form.Devices().size() == 5; }, 10000));
  const TDeviceObject added = form.Devices().back();
  EXPECT_EQ(added.Name, "Hidden room");
  EXPECT_EQ(added.Address, "127.0.0.9");
  EXPECT_EQ(added.Port, hidden_->WebPort(0));
  EXPECT_FALSE(added.Local);
  EXPECT_TRUE(form.findChild<QLineEdit*>("RemoteEdit")->text().isEmpty());
  auto ticked = form.TickedDevices();
  ASSERT_EQ(ticked.size(), 2u);
  EXPECT_EQ(ticked[0].Address, "127.0.0.2");
  EXPECT_EQ(ticked[1].Address, "127.0.0.9");
  EXPECT_EQ(driver.Boxes().size(), std::size(cases));
}

// A box behind a password: the user is asked for its login once; with a wrong one reading
// fails, with the right one the box is read (the search listed it already, so it is named
// there and not added twice).
TEST_F(DeviceFormTest, ABoxThatNeedsALoginIsReadWithIt) {
  TDeviceForm form(nullptr, "offered");
  TModalDriver driver(&form);
  std::vector<std::string> offered;
  std::string password = "wrong";
  driver.OnDialog = [&](QWidget* dialog) {
    auto* user = dialog->findChild<QLineEdit*>("UserEdit");
    auto* pass = dialog->findChild<QLineEdit*>("PassEdit");
    ASSERT_TRUE(user != nullptr && pass != nullptr) << dialog->objectName().toStdString();
    offered.push_back(pass->text().toStdString());
    user->setText("admin");
    pass->setText(QString::fromStdString(password));
    static_cast<QDialog*>(dialog)->accept();
  };
  form.show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Waiting(form); }, 10000));
  const size_t listed = form.Devices().size();
  const std::string locked = Where("127.0.0.5", devices_->WebPort(3));

  Add(form, locked);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !driver.Boxes().empty(); }, 10000));
  EXPECT_EQ(driver.Boxes()[0].Text, "Reading device configuration failed!");
  EXPECT_EQ(offered, std::vector<std::string>{"offered"}) << "asked once";

  password = "secret";
  Add(form, locked);
  ASSERT_TRUE(QTest::qWaitFor([&] { return driver.Boxes().size() == 2; }, 10000));
  EXPECT_EQ(driver.Boxes()[1].Text, "This device is already contained in the list!");
  EXPECT_EQ(offered.size(), 2u);
  EXPECT_EQ(form.Devices().size(), listed);
}

TEST_F(DeviceFormTest, SelectDevicesHandsBackTheTickedEntriesInListOrder) {
  TDeviceDialogs dialogs("offered");
  std::vector<std::string> devices = {Where("127.0.0.7", 8080),
                                      Where("127.0.0.2", devices_->WebPort(0))};
  QTimer::singleShot(0, [&] {
    auto* form = qobject_cast<TDeviceForm*>(QApplication::activeModalWidget());
    if (form == nullptr) {
      ADD_FAILURE() << "the device dialog is not open";
      return;
    }
    [&] {
      ASSERT_TRUE(QTest::qWaitFor([&] { return form->Devices().size() == 4; }, 10000));
      auto* list = form->findChild<QListWidget*>("ListBox");
      list->item(0)->setCheckState(Qt::Unchecked);
      list->item(2)->setCheckState(Qt::Checked);
      form->findChild<QPushButton*>("OkButton")->click();
    }();
    if (form->isVisible()) {
      form->reject();
    }
  });
  ASSERT_TRUE(dialogs.SelectDevices(nullptr, devices));
  const auto& list = devices;
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0], Where("127.0.0.2", devices_->WebPort(0)));
  EXPECT_THAT(list[1], ::testing::AnyOf(Where("127.0.0.3", devices_->WebPort(1)),
                                        Where("127.0.0.5", devices_->WebPort(3))));
}

TEST(DeviceAddress, TypedTextGivesHostAndPort) {
  struct Case {
    const char* typed;
    bool cutAtSlash;
    bool parsed;
    const char* host;
    int port;
  };
  const Case cases[] = {
      {"http://127.0.0.5:8080", true, true, "127.0.0.5", 8080},
      {"box.example/status/page", true, true, "box.example", 80},
      {"box.example/status/page", false, true, "box.example/status/page", 80},
      {"127.0.0.5:8080/index.html", true, true, "127.0.0.5", 8080},
      {"http://http://127.0.0.5", true, true, "127.0.0.5", 80},
      {"127.0.0.5:", true, false, "", 0},
      {"127.0.0.5:port", false, false, "", 0},
      {"127.0.0.5:70000", false, false, "", 0},
      {"127.0.0.5:80:81", false, false, "", 0},
  };
  for (const Case& c : cases) {
    TDeviceAddress address;
    std::string error;
    ASSERT_EQ(TDeviceAddress::Parse(c.typed, c.cutAtSlash, address, error), c.parsed) << c.typed;
    if (c.parsed) {
      EXPECT_EQ(address.Host, c.host) << c.typed;
      EXPECT_EQ(address.Port, c.port) << c.typed;
    } else {
      EXPECT_THAT(error, ::testing::HasSubstr("is not a valid port number")) << c.typed;
    }
  }
}

}  // namespace
}  // namespace korvane::testing
