// The chooser offscreen against simulated boxes of mixed types: what each mode lists, the
// labels before and after the answers, the preset device, manual adds, the authorisation
// dialog, and the values handed back to the rule editor through TDeviceDialogs.
#include "wizardform.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTest>
#include <QTreeWidget>
#include <algorithm>
#include <functional>
#include <memory>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "devicedialogs.h"
#include "devicesimulator.h"
#include "modaldriver.h"
#include "velmarapi.h"

namespace korvane::testing {
namespace {

using ::testing::UnorderedElementsAre;

class WizardFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    devices_ = std::make_unique<TDeviceSimulator>(FoundSimBoxes());
    ASSERT_TRUE(devices_->Started()) << devices_->Error();
  }

  // "127.0.0.2:port" of simulated box `device`.
  std::string Where(size_t device) const {
    static const char* addresses[] = {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"};
    return std::string(addresses[device]) + ":" + std::to_string(devices_->WebPort(device));
  }

  // Runs `drive` inside the dialog's modal loop; closes the dialog if `drive` left it open.
  static void WhileOpen(QDialog& dialog, const std::function<void()>& drive) {
    QTimer::singleShot(0, &dialog, [&dialog, drive] {
      drive();
      if (dialog.isVisible()) {
        dialog.reject();
      }
    });
  }

  static QTreeWidget* Tree(QWidget& form) { return form.findChild<QTreeWidget*>("ModulesTree"); }

  static std::vector<std::string> Labels(QWidget& form) {
    std::vector<std::string> labels;
    QTreeWidget* tree = Tree(form);
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
      labels.push_back(tree->topLevelItem(i)->text(0).toStdString());
    }
    return labels;
  }

  static bool Has(const std::vector<std::string>& labels, const std::string& label) {
    return std::find(labels.begin(), labels.end(), label) != labels.end();
  }

  static QTreeWidgetItem* Node(QWidget& form, const std::string& prefix) {
    QTreeWidget* tree = Tree(form);
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
      if (tree->topLevelItem(i)->text(0).toStdString().rfind(prefix + " - ", 0) == 0) {
        return tree->topLevelItem(i);
      }
    }
    return nullptr;
  }

  // The item named `name` in group `group` (0 inputs, 1 outputs, 2 sensors) of a device node.
  static QTreeWidgetItem* Item(QTreeWidgetItem* node, int group, const QString& name) {
    if (node == nullptr || node->childCount() < 3) {
      return nullptr;
    }
    QTreeWidgetItem* parent = node->child(group);
    for (int i = 0; i < parent->childCount(); ++i) {
      if (parent->child(i)->text(0) == name) {
        return parent->child(i);
      }
    }
    return nullptr;
  }

  static QString Status(QWidget& form) {
    return form.findChild<QStatusBar*>("StatusBar")->currentMessage();
  }

  static bool WaitStatus(QWidget& form, const QString& status) {
    return QTest::qWaitFor([&] { return Status(form) == status; }, 10000);
  }

  static void AddByAddress(QWidget& form, const std::string& typed) {
    form.findChild<QLineEdit*>("RemoteLabelEdit")->setText(QString::fromStdString(typed));
    form.findChild<QPushButton*>("ManualAddButton")->click();
  }

  // Runs the event loop until what was queued before has run.
  static void RunAll() {
    bool ran = false;
    QMetaObject::invokeMethod(
        qApp, [&ran] { ran = true; }, Qt::QueuedConnection);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ran; }, 5000));
  }

  static bool OkEnabled(QWidget& form) {
    return form.findChild<QPushButton*>("OkButton")->isEnabled();
  }

  std::unique_ptr<TDeviceSimulator> devices_;
};

TEST_F(WizardFormTest, OutputModeListsRelayBoxesAndHandsBackTheChosenOutput) {
  TDeviceDialogs dialogs("offered");
  TWizardForm& form = dialogs.Wizard();
  TModalDriver driver(&form);
  QString offeredPassword;
  driver.OnDialog = [&](QWidget* dialog) {
    offeredPassword = dialog->findChild<QLineEdit*>("PassEdit")->text();
    EXPECT_EQ(dialog->findChild<QLineEdit*>("UserEdit")->text(), "user");
    EXPECT_EQ(dialog->windowTitle(), "Tessaro/Oberin Authorization");
    dialog->findChild<QLineEdit*>("UserEdit")->setText("admin");
    dialog->findChild<QLineEdit*>("PassEdit")->setText("secret");
    dialog->findChild<QPushButton*>("OkButton")->click();
  };
  devices_->Command("slow 4 400");  // the locked box answers last

  TDeviceChooser::TOutputChoice choice;
  choice.Address = "<Enter IP address>";
  choice.OutputAction = 2;
  WhileOpen(form, [&] {
    EXPECT_EQ(form.windowTitle(), "Choose  Relay Output");
    EXPECT_EQ(form.findChild<QPushButton*>("OkButton")->text(), "&Use This Output");
    EXPECT_TRUE(form.findChild<QWidget*>("OutputActionGroup")->isVisible());
    EXPECT_TRUE(form.findChild<QRadioButton*>("SetOffButton")->isChecked());  // no preset
    // Relay boxes only: the sensor-only box and the unsupported one are not offered; the
    // nodes first carry the names the search reported.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Labels(form).size() == 2; }, 10000));
    EXPECT_THAT(Labels(form),
                UnorderedElementsAre(Where(0) + " - Server room", Where(3) + " - Locked box"));
    // Once the first box answered, the one that has not is "Not found".
    ASSERT_TRUE(QTest::qWaitFor([&] { return Node(form, Where(0))->childCount() == 3; }, 10000));
    EXPECT_THAT(Labels(form),
                UnorderedElementsAre(Where(0) + " - Server room", Where(3) + " - Not found"));
    ASSERT_TRUE(WaitStatus(form, "Search for interfaces finished"));
    EXPECT_THAT(Labels(form), UnorderedElementsAre(Where(0) + " - Server room",
                                                   Where(3) + " - Authorization error"));

    // The details of what is selected, and whether it can be chosen for this action.
    QTreeWidgetItem* room = Node(form, Where(0));
    Tree(form)->setCurrentItem(room);
    EXPECT_TRUE(form.findChild<QWidget*>("DeviceGroup")->isVisible());
    EXPECT_EQ(form.findChild<QLineEdit*>("MacEdit")->text(), "00:0a:59:00:01:02");
    EXPECT_EQ(form.findChild<QLineEdit*>("IpEdit")->text(), "127.0.0.2");
    EXPECT_FALSE(OkEnabled(form));
    Tree(form)->setCurrentItem(Item(room, 0, "Door"));
    EXPECT_FALSE(OkEnabled(form));
    Tree(form)->setCurrentItem(Item(room, 1, "Fan"));  // driven by a local condition
    EXPECT_TRUE(form.findChild<QWidget*>("LocCondLabel")->isVisible());
    EXPECT_FALSE(OkEnabled(form));
    Tree(form)->setCurrentItem(Item(room, 1, "Light"));
    EXPECT_FALSE(form.findChild<QWidget*>("LocCondLabel")->isVisible());
    EXPECT_EQ(form.findChild<QLineEdit*>("IdEdit")->text(), "153");
    EXPECT_TRUE(OkEnabled(form));

    // A double click on the refusing box asks for credentials and reads it with them.
    QTreeWidgetItem* locked = Node(form, Where(3));
    Tree(form)->setCurrentItem(locked);
    emit Tree(form)->itemDoubleClicked(locked, 0);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return locked->text(0).toStdString() == Where(3) + " - Locked box"; }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Item(locked, 1, "Siren") != nullptr; }, 5000));
    Tree(form)->setCurrentItem(Item(locked, 1, "Siren"));
    form.findChild<QRadioButton*>("AlarmOffButton")->setChecked(true);
    form.findChild<QPushButton*>("OkButton")->click();
  });
  ASSERT_TRUE(dialogs.ChooseOutput(nullptr, choice));
  EXPECT_EQ(offeredPassword, "offered");
  EXPECT_EQ(choice.Address, "127.0.0.5");
  EXPECT_EQ(choice.Port, devices_->WebPort(3));
  EXPECT_EQ(choice.OutputId, 151);
  EXPECT_EQ(choice.User, "admin");
  EXPECT_EQ(choice.Password, "secret");
  EXPECT_EQ(choice.OutputAction, 3);
  EXPECT_TRUE(driver.Boxes().empty());
}

TEST_F(WizardFormTest, SensorModeStartsFromThePresetDeviceListedOnce) {
  TDeviceDialogs dialogs;
  TWizardForm& form = dialogs.Wizard();
  TModalDriver driver(&form);
  driver.OnDialog = [](QWidget* dialog) { static_cast<QDialog*>(dialog)->reject(); };
  devices_->Command("slow 1 300");

  TDeviceChooser::TSensorChoice choice;
  choice.Address = "127.0.0.2";
  choice.Port = devices_->WebPort(0);
  choice.SensorId = 216;
  WhileOpen(form, [&] {
    EXPECT_EQ(form.windowTitle(), "Choose Sensor");
    EXPECT_EQ(form.findChild<QPushButton*>("OkButton")->text(), "&Use This Sensor");
    EXPECT_FALSE(form.findChild<QWidget*>("OutputActionGroup")->isVisible());
    ASSERT_TRUE(WaitStatus(form, "Searching interfaces ..."));
    // The preset comes first, as itself, before it answered; sensor-only boxes are offered.
    EXPECT_EQ(Labels(form).size(), 3u);
    EXPECT_EQ(Labels(form).front(), Where(0) + " - Unknown");
    EXPECT_THAT(Labels(form), ::testing::Contains(Where(1) + " - Cellar"));
    ASSERT_TRUE(WaitStatus(form, "Search for interfaces finished"));
    EXPECT_EQ(Labels(form).front(), Where(0) + " - Server room");
    EXPECT_THAT(Labels(form),
                UnorderedElementsAre(Where(0) + " - Server room", Where(1) + " - Cellar",
                                     Where(3) + " - Authorization error"));
    // The preset's sensor is selected when every device has answered.
    QTreeWidgetItem* current = Tree(form)->currentItem();
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->text(0), "Humidity");
    EXPECT_EQ(form.findChild<QLineEdit*>("IdEdit")->text(), "216");
    EXPECT_EQ(form.findChild<QLineEdit*>("UnitEdit")->text(), "%");
    EXPECT_TRUE(OkEnabled(form));
    // Outputs with a local condition and inputs can be watched.
    Tree(form)->setCurrentItem(Item(Node(form, Where(0)), 1, "Fan"));
    EXPECT_TRUE(OkEnabled(form));
    Tree(form)->setCurrentItem(Item(Node(form, Where(1)), 2, "Temperature"));
    EXPECT_TRUE(OkEnabled(form));
    form.findChild<QPushButton*>("OkButton")->click();
  });
  ASSERT_TRUE(dialogs.ChooseSensor(nullptr, choice));
  EXPECT_EQ(choice.Address, "127.0.0.3");
  EXPECT_EQ(choice.Port, devices_->WebPort(1));
  EXPECT_EQ(choice.SensorId, 215);
}

TEST_F(WizardFormTest, DeviceAddedByAddress) {
  TWizardForm form(nullptr, "offered");
  TModalDriver driver(&form);
  form.PrepareOutputChoice("%IP%", 80, 1, "", "", 151);
  form.show();
  ASSERT_TRUE(WaitStatus(form, "Search for interfaces finished"));
  EXPECT_TRUE(form.findChild<QRadioButton*>("SetOffButton")->isChecked());
  ASSERT_EQ(Labels(form).size(), 2u);

  // A box of a type the search does not offer can still be added; it answers, unusable.
  AddByAddress(form, "http://" + Where(2));
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return Labels(form).back() == Where(2) + " - Unknown"; }, 5000));
  EXPECT_FALSE(form.findChild<QPushButton*>("ManualAddButton")->isEnabled());
  ASSERT_TRUE(WaitStatus(form, "Search for interfaces finished"));
  EXPECT_EQ(Labels(form).back(), Where(2) + " - Device is not supported");
  EXPECT_EQ(Node(form, Where(2))->childCount(), 0);
  EXPECT_TRUE(form.findChild<QPushButton*>("ManualAddButton")->isEnabled());

  struct Case {
    std::string typed;
    QString text;
  };
  const Case refused[] = {
      {"127.0.0.1:" + std::to_string(devices_->WebPort(0)), {}},  // not 127.0.0.2: new
      {Where(0), "This device is already contained in the list!"},
      {":8080", "This device is not reachable!"},
      {"127.0.0.2:http", "'http' is not a valid port number"},
  };
  // The first is a new device where nothing answers; the others are refused.
  AddByAddress(form, refused[0].typed);
  ASSERT_TRUE(WaitStatus(form, "Search for interfaces finished"));
  EXPECT_EQ(Labels(form).back(), refused[0].typed + " - Not found");
  for (size_t i = 1; i < std::size(refused); ++i) {
    const size_t shown = driver.Boxes().size();
    AddByAddress(form, refused[i].typed);
    ASSERT_TRUE(QTest::qWaitFor([&] { return driver.Boxes().size() == shown + 1; }, 5000))
        << refused[i].typed;
    EXPECT_EQ(driver.Boxes().back().Text, refused[i].text);
    EXPECT_EQ(driver.Boxes().back().Title, "Error");
  }
  EXPECT_EQ(Labels(form).size(), 4u);
  form.reject();
}

// A search that cannot be sent (no route to the network, here a search target that is no
// address) says so, and the device the rule already names is listed and asked anyway.
TEST_F(WizardFormTest, ASearchThatCannotBeSentSaysSoAndListsThePresetDevice) {
  velmarapi::TLibSettings settings = velmarapi::GetSettings();
  settings.UdpTarget = "no route";
  velmarapi::SetSettings(settings);
  TWizardForm form(nullptr, "offered");
  TModalDriver driver(&form);
  form.PrepareSensorChoice("127.0.0.2", devices_->WebPort(0), "", "", 215);
  form.show();
  EXPECT_TRUE(WaitStatus(form, "Search for interfaces finished")) << Status(form).toStdString();
  EXPECT_EQ(Labels(form), std::vector<std::string>{Where(0) + " - Server room"});
  ASSERT_TRUE(QTest::qWaitFor([&] { return !driver.Boxes().empty(); }, 5000));
  EXPECT_EQ(driver.Boxes()[0].Text, "The network search for devices could not be sent.");
  form.reject();
}

// The report of an earlier showing's search arrives late (the chooser was closed and opened
// again while it ran): every device stays listed once.
TEST_F(WizardFormTest, ALateSearchReportListsNothingTwice) {
  TWizardForm form(nullptr, "offered");
  TModalDriver driver(&form);
  form.PrepareSensorChoice("127.0.0.2", devices_->WebPort(0), "", "", 215);
  form.show();
  ASSERT_TRUE(WaitStatus(form, "Search for interfaces finished"));
  const std::vector<std::string> listed = Labels(form);

  velmarapi::TUdpHandlers library;  // as the library reports a search's end
  velmarapi::UdpGetHandlers(library);
  library.SearchFinished(0);
  RunAll();
  EXPECT_EQ(Labels(form), listed);
  form.reject();
}

// The device name is resolved without holding the window; the field is ready for the next
// address once a device was added.
TEST_F(WizardFormTest, ANameIsResolvedWithoutHoldingTheWindow) {
  TWizardForm form(nullptr, "offered");
  TModalDriver driver(&form);
  form.PrepareSensorChoice("", 80, "", "", 0);
  form.show();
  ASSERT_TRUE(WaitStatus(form, "Search for interfaces finished"));
  const size_t before = Labels(form).size();
  AddByAddress(form, "localhost:" + std::to_string(devices_->WebPort(0)));
  EXPECT_EQ(Labels(form).size(), before) << "the click returns before the name is resolved";
  EXPECT_EQ(Status(form), "Resolving localhost...");
  EXPECT_FALSE(form.findChild<QPushButton*>("ManualAddButton")->isEnabled());
  ASSERT_TRUE(QTest::qWaitFor([&] { return Labels(form).size() == before + 1; }, 10000));
  EXPECT_EQ(Labels(form).back(),
            "localhost:" + std::to_string(devices_->WebPort(0)) + " - Unknown");
  EXPECT_TRUE(form.findChild<QLineEdit*>("RemoteLabelEdit")->text().isEmpty());
  form.reject();
}

TEST(WizardFormSlots, FiftySlotsAndAManualAddBeyondThemIsRefused) {
  TDeviceSimulator devices(sim::GenerateDevices(52));
  ASSERT_TRUE(devices.Started()) << devices.Error();
  TWizardForm form(nullptr, "offered");
  TModalDriver driver(&form);
  form.PrepareSensorChoice("", 80, "", "", 0);
  form.show();
  auto status = [&] { return form.findChild<QStatusBar*>("StatusBar")->currentMessage(); };
  ASSERT_TRUE(QTest::qWaitFor([&] { return status() == "Search for interfaces finished"; }, 20000));
  QTreeWidget* tree = form.findChild<QTreeWidget*>("ModulesTree");
  EXPECT_EQ(tree->topLevelItemCount(), TWizardForm::kSlotCount);
  form.findChild<QLineEdit*>("RemoteLabelEdit")->setText("127.0.0.1:8080");
  form.findChild<QPushButton*>("ManualAddButton")->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !driver.Boxes().empty(); }, 5000));
  EXPECT_EQ(driver.Boxes()[0].Title, "Error");
  EXPECT_EQ(tree->topLevelItemCount(), TWizardForm::kSlotCount);
  form.reject();
}

}  // namespace
}  // namespace korvane::testing
