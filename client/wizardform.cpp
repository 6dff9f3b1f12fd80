/*
 * Implements a device chooser dialog. Each showing sends a UDP network search, lists the rule's
 * preset device first and then the devices found as tree nodes, and asks every listed device for
 * its inputs, outputs and sensors through a multi-device XML thread of the device library. Library
 * callbacks run on other threads and are queued onto the GUI thread: UDP callbacks through the
 * shared TUdpGuard, XML callbacks through invokeMethod on the form. Answers from threads no longer
 * in threads_ are dropped. A Prepare call sets the mode and the preset before showing, and
 * selecting an item stores address_, port_ and id_ for the caller.
 */
#include "wizardform.h"

#include <QCloseEvent>
#include <QHostInfo>
#include <QMessageBox>
#include <QMetaObject>
#include <QRadioButton>
#include <QTreeWidgetItem>
#include <mutex>
#include <utility>

#include "authform.h"
#include "deviceaddress.h"
#include "devicetypes.h"
#include "ui_wizardform.h"
#include "velmarapi.h"
#include "waitpanel.h"

// The tree's pictures live in this library's resource file; a static library must register
// it itself, and Q_INIT_RESOURCE works only outside a namespace.
static void InitDeviceImages() {
  Q_INIT_RESOURCE(deviceimages);
}

namespace korvane {
namespace {

// What a tree node carries: device nodes name their slot, items also their kind and place.
// Group nodes carry nothing.
enum TRole { kSlotRole = Qt::UserRole, kKindRole, kIndexRole, kLocalRole, kAuthRole };
enum TKind { kDeviceNode = 0, kInputItem = 1, kSensorItem = 2, kOutputItem = 3 };

// Output ids start here: output i has id i + 151, input i has id i + 1, and a sensor's id is the
// type code of its Id. The preset id is matched against these.
constexpr int kFirstOutputId = 151;

QString Text(const std::string& utf8) {
  return QString::fromStdString(utf8);
}

QString NodeLabel(const TDeviceSlot& slot, const QString& what) {
  return QStringLiteral("%1:%2 - %3").arg(Text(slot.Address)).arg(slot.Port).arg(what);
}

QIcon Icon(const char* name) {
  return QIcon(QStringLiteral(":/devices/%1.svg").arg(QLatin1String(name)));
}

// Starts from the library's initial parameters and puts the same user and password into both
// credential pairs; found and typed devices get empty strings.
velmarapi::TXmlParams Credentials(const std::string& user, const std::string& password) {
  velmarapi::TXmlParams params;
  velmarapi::XmlInitParams(params);
  params.User1 = params.User2 = user;
  params.Password1 = params.Password2 = password;
  return params;
}

}  // namespace

// One device's answer as the library thread saw it.
struct TWizardForm::TAnswer {
  // The XML thread id, checked against threads_ so that answers from closed threads are dropped.
  int Thread = -1;
  // DeviceAnswered matches a slot first on Address, then on Host.
  std::string Host;
  std::string Address;
  int Port = 0;
  // Set only when the device answered; otherwise Error holds the library's error number.
  std::optional<velmarapi::TValues> Values;
  velmarapi::TCounts Counts;
  int Error = 0;
};

// The UDP table is process-wide and outlives the form: its entries reach the form only
// while it lives.
struct TWizardForm::TUdpGuard {
  // Held both while Post reads Form and while the destructor clears it, so a handler never posts
  // to a destroyed form.
  std::mutex Mutex;
  TWizardForm* Form = nullptr;

  // Called from the library's UDP handlers; it queues the method onto the form's thread only while
  // a form is registered.
  void Post(void (TWizardForm::*method)()) {
    std::lock_guard lock(Mutex);
    if (Form != nullptr) {
      QMetaObject::invokeMethod(
          Form, [form = Form, method] { (form->*method)(); }, Qt::QueuedConnection);
    }
  }
};

TWizardForm::TWizardForm(QWidget* parent, std::string devicePassword)
    : QDialog(parent),
      ui_(std::make_unique<Ui::TWizardForm>()),
      devicePassword_(std::move(devicePassword)),
      udpGuard_(std::make_shared<TUdpGuard>()) {
  // Registers the tree pictures before any Icon call uses them.
  InitDeviceImages();
  ui_->setupUi(this);
  wait_ = std::make_unique<TWaitPanel>(ui_->WaitPanel, ui_->ProgressBar);
  // From here on, UDP handlers can reach this form; the destructor clears the pointer first thing.
  udpGuard_->Form = this;
  // These startups are matched by the shutdowns at the end of the destructor.
  velmarapi::XmlStartup();
  velmarapi::UdpStartup();
  connect(ui_->ModulesTree, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* item) { TreeChanged(item); });
  connect(ui_->ModulesTree, &QTreeWidget::itemDoubleClicked, this,
          [this](QTreeWidgetItem* item) { TreeDoubleClicked(item); });
  connect(ui_->ManualAddButton, &QPushButton::clicked, this, &TWizardForm::ManualAdd);
  connect(ui_->RemoteLabelEdit, &QLineEdit::returnPressed, this, &TWizardForm::ManualAdd);
  connect(ui_->OkButton, &QPushButton::clicked, this, &QDialog::accept);
  connect(ui_->CancelButton, &QPushButton::clicked, this, &QDialog::reject);
  // OK stays disabled until an item the mode allows is current.
  ui_->OkButton->setEnabled(false);
}

TWizardForm::~TWizardForm() {
  {
    // Cleared under the mutex before the library is shut down, so handlers that still fire find no
    // form.
    std::lock_guard lock(udpGuard_->Mutex);
    udpGuard_->Form = nullptr;
  }
  // After XmlClose no answer handler of the thread runs any more.
  for (int thread : threads_) {
    velmarapi::XmlClose(thread);
  }
  velmarapi::UdpShutdown();
  velmarapi::XmlShutdown();
}

void TWizardForm::PrepareOutputChoice(const std::string& address, int port, int outputAction,
                                      const std::string& password, const std::string& user,
                                      int outputId) {
  // In output mode, showEvent shows the action buttons and TreeChanged enables OK only for outputs
  // without a local condition.
  mode_ = kOutputMode;
  // The preset is rejected when the address is empty, starts with '<' or contains '%', or when the
  // port is not positive. An invalid preset lists no preset device and clears all fields.
  bool valid = !address.empty() && address.front() != '<' && port > 0 &&
               address.find('%') == std::string::npos;
  SetPreset(address, port, outputId, user, password, valid);
  QRadioButton* actions[] = {ui_->SetOffButton, ui_->SetOnButton, ui_->AlarmOnButton,
                             ui_->AlarmOffButton};
  // An invalid preset, or an action outside 0..3, checks the first button.
  int action = valid && outputAction >= 0 && outputAction < 4 ? outputAction : 0;
  actions[action]->setChecked(true);
}

void TWizardForm::PrepareSensorChoice(const std::string& address, int port,
                                      const std::string& password, const std::string& user,
                                      int sensorId) {
  mode_ = kSensorMode;
  // Same test as for outputs, except that '%' is allowed here.
  bool valid = !address.empty() && address.front() != '<' && port > 0;
  SetPreset(address, port, sensorId, user, password, valid);
}

// Sets both the working selection and the preset copy used to place and select the preset device;
// an invalid preset clears both.
void TWizardForm::SetPreset(const std::string& address, int port, int id, const std::string& user,
                            const std::string& password, bool valid) {
  presetValid_ = valid;
  address_ = valid ? address : std::string();
  port_ = valid ? port : 0;
  id_ = valid ? id : 0;
  user_ = valid ? user : std::string();
  password_ = valid ? password : std::string();
  presetAddress_ = address_;
  presetPort_ = port_;
  presetId_ = id_;
}

// Index of the checked button, in the order PrepareOutputChoice uses; 0 when none is checked.
int TWizardForm::ChosenOutputAction() const {
  const QRadioButton* actions[] = {ui_->SetOffButton, ui_->SetOnButton, ui_->AlarmOnButton,
                                   ui_->AlarmOffButton};
  for (int i = 0; i < 4; ++i) {
    if (actions[i]->isChecked()) {
      return i;
    }
  }
  return 0;
}

void TWizardForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Every other showing resets the form to its starting state and schedules a new search.
  if (event->spontaneous()) {
    return;  // restored from minimised: nothing starts again
  }
  bool sensors = mode_ == kSensorMode;
  setWindowTitle(sensors ? QStringLiteral("Choose Sensor")
                         : QStringLiteral("Choose  Relay Output"));
  ui_->OkButton->setText(sensors ? QStringLiteral("&Use This Sensor")
                                 : QStringLiteral("&Use This Output"));
  ui_->OutputActionGroup->setVisible(!sensors);
  ui_->OkButton->setEnabled(false);
  ui_->ModulesTree->setEnabled(true);
  ui_->DeviceGroup->hide();
  ui_->ItemGroup->hide();
  ui_->RemoteGroup->show();
  ui_->StatusBar->clearMessage();  // the last showing's news are over
  // Once an earlier showing's threads are closed, their late answers fail the threads_ check in
  // DeviceAnswered and AllAnswered.
  CloseThreads();
  CancelLookup();
  // With the flag cleared, a late report from an earlier search does nothing.
  searching_ = false;
  slots_.fill(TDeviceSlot{});
  slotCount_ = 0;
  // Queued, so the search starts only after showEvent has returned.
  QMetaObject::invokeMethod(this, &TWizardForm::StartSearch, Qt::QueuedConnection);
}

void TWizardForm::closeEvent(QCloseEvent* event) {
  wait_->Stop();
  QDialog::closeEvent(event);
}

// Each exit through accept or reject stops the bar, closes the XML threads and cancels any host
// lookup.
void TWizardForm::done(int result) {
  wait_->Stop();
  CloseThreads();
  CancelLookup();
  QDialog::done(result);
}

// Clearing threads_ makes any answers already queued from these threads get dropped.
void TWizardForm::CloseThreads() {
  for (int thread : threads_) {
    velmarapi::XmlClose(thread);
  }
  threads_.clear();
}

// The handlers capture the shared guard rather than this, because the UDP handler table is
// process-wide and outlives the form.
void TWizardForm::StartSearch() {
  ui_->ModulesTree->clear();
  nodeToSelect_ = nullptr;
  velmarapi::TUdpHandlers table;
  // The current table is read first, so only the two search handlers are replaced.
  velmarapi::UdpGetHandlers(table);
  std::shared_ptr<TUdpGuard> guard = udpGuard_;
  table.SearchFinished = [guard](intptr_t) { guard->Post(&TWizardForm::SearchFinished); };
  table.SearchFailed = [guard](intptr_t, const velmarapi::TErrorRecord&) {
    guard->Post(&TWizardForm::SearchFailed);
  };
  velmarapi::UdpSetHandlers(table);
  if (velmarapi::UdpSearch(1, 0) == -1) {
    // No route to the network, say: the user is told, and the device the rule names is
    // still listed and asked, as after a search that found nothing.
    Status(QStringLiteral("Search devices error"));
    QMessageBox::warning(this, windowTitle(),
                         QStringLiteral("The network search for devices could not be sent."));
    ListDevices(false);
    return;
  }
  // Set only once the search is on its way; the search reports act only while it is true.
  searching_ = true;
  Status(QStringLiteral("Searching devices..."));
  wait_->Show(true);
}

void TWizardForm::SearchFailed() {
  // exchange both tests and clears the flag, so a repeated or late failure report is ignored.
  if (!std::exchange(searching_, false)) {
    return;
  }
  wait_->Show(false);
  Status(QStringLiteral("Search devices error"));
}

void TWizardForm::SearchFinished() {
  // The report of a search this showing did not start (the last showing's, arriving late)
  // would list the devices a second time.
  if (std::exchange(searching_, false)) {
    ListDevices(true);
  }
}

// Rebuilds the tree and the slot table: the preset first, then the found devices the mode accepts,
// up to kSlotCount. It then asks all of them in one XML thread. When found is false, only the
// preset is listed.
void TWizardForm::ListDevices(bool found) {
  ui_->ModulesTree->clear();
  nodeToSelect_ = nullptr;
  slotCount_ = 0;
  if (presetValid_) {
    // A valid preset takes slot 0 with "N/A" record fields, because it may not have answered the
    // search.
    TDeviceSlot& preset = slots_[slotCount_++];
    preset = TDeviceSlot{};
    preset.Address = presetAddress_;
    preset.Port = static_cast<uint16_t>(presetPort_);
    preset.Record.Name = "Unknown";
    preset.Record.Address = preset.Record.Mac = preset.Record.Mask = preset.Record.Gateway = "N/A";
    // The preset carries the rule's user and password; found devices get empty credentials.
    preset.Credentials = Credentials(user_, password_);
  }
  if (found && velmarapi::UdpFoundCount() > 0) {
    velmarapi::TFoundDevice record;
    // Reads found records until UdpNextFound returns nonzero.
    while (velmarapi::UdpNextFound(record) == 0) {
      if (presetValid_ && record.Address == presetAddress_ && record.Port == presetPort_) {
        continue;  // the preset's slot stands for it
      }
      // Devices of other types, and any beyond kSlotCount, are skipped so that the fixed table is
      // never overrun.
      if (!ChooserAccepts(record.TypeCode, mode_ == kSensorMode) || slotCount_ >= kSlotCount) {
        continue;
      }
      TDeviceSlot& slot = slots_[slotCount_++];
      slot = TDeviceSlot{};
      slot.Port = static_cast<uint16_t>(record.Port);
      slot.Record = record;
      slot.Credentials = Credentials({}, {});
    }
  }
  for (int i = 0; i < slotCount_; ++i) {
    TDeviceSlot& slot = slots_[i];
    // Found devices have no Address yet, so the address from their record is used.
    if (slot.Address.empty()) {
      slot.Address = slot.Record.Address;
    }
    AddDeviceNode(i, NodeLabel(slot, Text(slot.Record.Name)));
  }
  // With nothing to ask, the search ends here and manual entry is offered.
  if (slotCount_ == 0) {
    Status(QStringLiteral("Search for devices finished"));
    ui_->ManualAddButton->setEnabled(true);
    wait_->Show(false);
    return;
  }
  Status(QStringLiteral("Searching interfaces ..."));
  nodeToSelect_ = nullptr;
  int thread = OpenThread();
  if (thread == -1) {
    Status(QStringLiteral("Search interfaces error"));
    wait_->Show(false);
    return;
  }
  // All slots share one thread, so AllAnswered ends the whole round.
  for (int i = 0; i < slotCount_; ++i) {
    AddToThread(thread, i);
  }
  velmarapi::XmlRequestValues(thread);
}

// Opens a multi-device XML thread, installs handlers that queue each answer to the GUI thread and
// records the thread in threads_; returns -1 on any failure.
int TWizardForm::OpenThread() {
  int thread = velmarapi::XmlOpenMulti(0);
  if (thread == -1) {
    QMessageBox::information(this, windowTitle(), QStringLiteral("Error: velmarxml_open()"));
    return -1;
  }
  // The library opens a thread inside XmlOpenMulti: the phase is checked, never waited for,
  // so that the window never stops for a device.
  if (velmarapi::XmlPhaseDone(thread, velmarapi::kPhaseOpen) != 0) {
    // A thread that has not finished opening is closed and not recorded.
    velmarapi::XmlClose(thread);
    return -1;
  }
  velmarapi::TXmlHandlers table;
  velmarapi::XmlGetHandlers(thread, table);
  // Library thread: copy the answer and queue it; the slots belong to the GUI thread.
  table.Values = [this](int xmlThread, intptr_t, int index, const velmarapi::TValues* values,
                        velmarapi::TCounts counts) {
    // The answer is copied so that the queued call does not rely on values after the handler
    // returns.
    auto answer = std::make_shared<TAnswer>();
    answer->Thread = xmlThread;
    velmarapi::XmlDeviceInfo(xmlThread, index, answer->Host, answer->Address, answer->Port);
    if (values != nullptr) {
      answer->Values = *values;
      answer->Counts = counts;
    } else {
      // Keeps the error number so that DeviceAnswered can mark a slot that needs credentials.
      velmarapi::TErrorRecord error;
      velmarapi::XmlDeviceError(xmlThread, index, error);
      answer->Error = error.Number;
    }
    QMetaObject::invokeMethod(
        this, [this, answer] { DeviceAnswered(*answer); }, Qt::QueuedConnection);
  };
  table.AllDone = [this](int xmlThread, intptr_t) {
    QMetaObject::invokeMethod(
        this, [this, xmlThread] { AllAnswered(xmlThread); }, Qt::QueuedConnection);
  };
  velmarapi::XmlSetHandlers(thread, table);
  // Recorded only after the handlers are set.
  threads_.insert(thread);
  return thread;
}

void TWizardForm::AddToThread(int thread, int slot) {
  const TDeviceSlot& s = slots_[slot];
  velmarapi::XmlAddDevice(thread, s.RequestAddress(), s.Port, s.Credentials);
}

// Finds the slot an answer belongs to, stores its values or its failure, relabels every node and
// adds the items of a device that answered.
void TWizardForm::DeviceAnswered(const TAnswer& answer) {
  if (threads_.count(answer.Thread) == 0) {
    return;  // a thread closed since: its slots are gone
  }
  int found = -1;
  // Matches first on the address the device reports, then on the host the slot was asked under, as
  // for the preset, whose record address is "N/A".
  for (int i = 0; i < slotCount_ && found == -1; ++i) {
    if (slots_[i].Record.Address == answer.Address && slots_[i].Port == answer.Port) {
      found = i;
    }
  }
  for (int i = 0; i < slotCount_ && found == -1; ++i) {
    if (slots_[i].Address == answer.Host && slots_[i].Port == answer.Port) {
      found = i;
    }
  }
  // An answer that matches no slot is dropped.
  if (found == -1) {
    return;
  }
  TDeviceSlot& slot = slots_[found];
  if (answer.Values) {
    // The reported address replaces "N/A", so the device panel shows it.
    slot.Record.Address = answer.Address;
    slot.Values = *answer.Values;
    slot.Counts = answer.Counts;
    slot.HasValues = true;
  } else {
    if (NeedsCredentials(answer.Error)) {
      slot.Unauthorized = true;
    }
    // On failure the address shows as "N/A"; Unauthorized is only ever set here, never cleared.
    slot.Record.Address = "N/A";
    slot.HasValues = false;
  }
  RelabelDevices();
  if (answer.Values) {
    AddItems(found);
  }
}

// Relabels every top-level node from its slot. Group nodes are added once per slot, tracked by
// HasGroups, and only for supported devices that have values.
void TWizardForm::RelabelDevices() {
  QTreeWidget* tree = ui_->ModulesTree;
  for (int n = 0; n < tree->topLevelItemCount(); ++n) {
    QTreeWidgetItem* node = tree->topLevelItem(n);
    // Each top-level node's kSlotRole indexes slots_.
    TDeviceSlot& slot = slots_[node->data(0, kSlotRole).toInt()];
    if (slot.Address.empty()) {
      slot.Address = slot.Record.Address;
    }
    // Unsupported models get no groups, so AddItems finds fewer than three children and adds
    // nothing.
    if (slot.HasValues && IsUnsupportedModel(slot.Values.ModelCode)) {
      node->setText(0, NodeLabel(slot, QStringLiteral("Device is not supported")));
    } else if (slot.HasValues) {
      node->setText(0, NodeLabel(slot, Text(slot.Values.Name)));
      if (!slot.HasGroups) {
        struct {
          const char* label;
          const char* icon;
        } const groups[] = {{"Inputs", "input"}, {"Outputs", "output"}, {"Sensors", "sensor"}};
        for (const auto& group : groups) {
          auto* item = new QTreeWidgetItem(node, {QString::fromLatin1(group.label)});
          item->setIcon(0, Icon(group.icon));
        }
        slot.HasGroups = true;
      }
      // The device's own MAC fills in a record that only had "N/A".
      if (slot.Record.Mac == "N/A") {
        slot.Record.Mac = slot.Values.Mac;
      }
    } else if (slot.Unauthorized) {
      node->setText(0, NodeLabel(slot, QStringLiteral("Authorization error")));
    } else {
      node->setText(0, NodeLabel(slot, QStringLiteral("Not found")));
    }
  }
}

// Adds input, output and sensor items under the slot's three group nodes, and remembers the item
// matching the preset id so that AllAnswered can select it.
void TWizardForm::AddItems(int slotIndex) {
  const TDeviceSlot& slot = slots_[slotIndex];
  QTreeWidget* tree = ui_->ModulesTree;
  QTreeWidgetItem* node = nullptr;
  for (int n = 0; n < tree->topLevelItemCount() && node == nullptr; ++n) {
    if (tree->topLevelItem(n)->data(0, kSlotRole).toInt() == slotIndex) {
      node = tree->topLevelItem(n);
    }
  }
  if (node == nullptr || !slot.HasGroups || node->childCount() < 3) {
    return;  // an unsupported box has no groups
  }
  // presetId_ is matched only on the preset's own device.
  bool presetDevice = slot.Address == presetAddress_ && slot.Port == presetPort_;
  auto add = [&](QTreeWidgetItem* group, TKind kind, int index, const std::string& name, bool local,
                 int id) {
    auto* item = new QTreeWidgetItem(group, {Text(name)});
    item->setData(0, kSlotRole, slotIndex);
    item->setData(0, kKindRole, kind);
    item->setData(0, kIndexRole, index);
    item->setData(0, kLocalRole, local);
    item->setData(0, kAuthRole, slot.Unauthorized);
    // Outputs can be selected in either mode; inputs and sensors only in sensor mode.
    bool selectable = kind == kOutputItem || mode_ == kSensorMode;
    // Example: preset id 152 on the preset device selects output index 1 (1 + 151).
    if (presetDevice && selectable && id == presetId_) {
      nodeToSelect_ = item;
    }
  };
  const velmarapi::TValues& values = slot.Values;
  for (size_t i = 0; i < values.Inputs.size(); ++i) {
    add(node->child(0), kInputItem, static_cast<int>(i), values.Inputs[i].Name, false,
        static_cast<int>(i) + 1);
  }
  for (size_t i = 0; i < values.Outputs.size(); ++i) {
    // An output whose LocalCondition is not "0" is marked local; TreeChanged then keeps OK
    // disabled in output mode.
    add(node->child(1), kOutputItem, static_cast<int>(i), values.Outputs[i].Name,
        values.Outputs[i].LocalCondition != "0", static_cast<int>(i) + kFirstOutputId);
  }
  for (size_t i = 0; i < values.Sensors.size(); ++i) {
    add(node->child(2), kSensorItem, static_cast<int>(i), values.Sensors[i].Name, false,
        TypeCodeOf(values.Sensors[i].Id));
  }
}

// erase both checks and forgets the thread, so a late AllAnswered from a closed thread does
// nothing.
void TWizardForm::AllAnswered(int thread) {
  if (threads_.erase(thread) == 0) {
    return;
  }
  velmarapi::XmlClose(thread);
  Status(QStringLiteral("Search for interfaces finished"));
  ui_->ManualAddButton->setEnabled(true);
  wait_->Show(false);
  // Making the item current fires TreeChanged, which fills in the details and enables OK just as a
  // click would.
  if (nodeToSelect_ != nullptr) {
    ui_->ModulesTree->setCurrentItem(nodeToSelect_);
    ui_->ModulesTree->setFocus();
  }
}

// Fills the detail panel for the current node and, for items, stores address_, port_ and id_ for
// the caller. OK is enabled only for items the mode allows.
void TWizardForm::TreeChanged(QTreeWidgetItem* item) {
  ui_->OkButton->setEnabled(false);
  // Group nodes have no slot role: the panels stay as they were and OK stays off.
  if (item == nullptr || !item->data(0, kSlotRole).isValid()) {
    return;
  }
  const TDeviceSlot& slot = slots_[item->data(0, kSlotRole).toInt()];
  const int kind = item->data(0, kKindRole).toInt();
  if (kind == kDeviceNode) {
    ui_->ItemGroup->hide();
    ui_->MacEdit->setText(Text(slot.Record.Mac));
    ui_->IpEdit->setText(Text(slot.Record.Address));
    ui_->PortEdit->setText(QString::number(slot.Port));
    ui_->MaskEdit->setText(Text(slot.Record.Mask));
    ui_->GatewayEdit->setText(Text(slot.Record.Gateway));
    ui_->DeviceGroup->show();
    return;
  }
  ui_->DeviceGroup->hide();
  ui_->ItemGroup->hide();
  ui_->LocCondLabel->hide();
  ui_->IdLabel->setText(QStringLiteral("ID:"));
  const int index = item->data(0, kIndexRole).toInt();
  const bool sensors = mode_ == kSensorMode;
  QWidget* sensorFields[] = {ui_->UnitLabel, ui_->UnitEdit, ui_->MinLabel,   ui_->MinEdit,
                             ui_->MaxLabel,  ui_->MaxEdit,  ui_->ValueLabel, ui_->ValueEdit};
  for (QWidget* field : sensorFields) {
    field->setVisible(kind == kSensorItem);
  }
  int id = 0;
  if (kind == kInputItem) {
    ui_->ItemGroup->setTitle(QStringLiteral(" Input Detailes "));
    ui_->NameEdit->setText(Text(slot.Values.Inputs.at(index).Name));
    // Same ids as AddItems uses: input index 0 has id 1.
    id = index + 1;
    ui_->OkButton->setEnabled(sensors);
  } else if (kind == kSensorItem) {
    const velmarapi::TSensor& sensor = slot.Values.Sensors.at(index);
    ui_->ItemGroup->setTitle(QStringLiteral(" Sensor Detailes "));
    ui_->NameEdit->setText(Text(sensor.Name));
    id = TypeCodeOf(sensor.Id);
    ui_->UnitEdit->setText(Text(sensor.Unit));
    ui_->MinEdit->setText(Text(sensor.Min));
    ui_->MaxEdit->setText(Text(sensor.Max));
    ui_->ValueEdit->setText(Text(sensor.Value));
    ui_->OkButton->setEnabled(sensors);
  } else {
    const bool local = item->data(0, kLocalRole).toBool();
    ui_->ItemGroup->setTitle(QStringLiteral(" Output Detailes "));
    ui_->LocCondLabel->setVisible(local);
    ui_->NameEdit->setText(Text(slot.Values.Outputs.at(index).Name));
    id = index + kFirstOutputId;
    // For a device that needed a login, the user and password entered for it become the ones
    // handed back.
    if (item->data(0, kAuthRole).toBool()) {
      user_ = slot.Credentials.User2;
      password_ = slot.Credentials.Password2;
    }
    ui_->OkButton->setEnabled(sensors || !local);
  }
  ui_->IdEdit->setText(QString::number(id));
  ui_->ItemGroup->show();
  // Stored for every item kind, even when OK stays disabled.
  address_ = slot.Address;
  port_ = slot.Port;
  id_ = id;
}

// Double-clicking a device node that failed with an authorization error asks for credentials and
// queries that device again in a thread of its own.
void TWizardForm::TreeDoubleClicked(QTreeWidgetItem* item) {
  if (item == nullptr || !item->data(0, kSlotRole).isValid() ||
      item->data(0, kKindRole).toInt() != kDeviceNode) {
    return;
  }
  const int slotIndex = item->data(0, kSlotRole).toInt();
  TDeviceSlot& slot = slots_[slotIndex];
  // Devices that answered, or that failed for other reasons, are not retried.
  if (slot.HasValues || !slot.Unauthorized) {
    return;
  }
  TAuthForm auth(this, devicePassword_);
  if (auth.exec() != QDialog::Accepted) {
    return;
  }
  // Both credential pairs get the user and password just entered.
  slot.Credentials = Credentials(auth.User(), auth.Password());
  int thread = OpenThread();
  if (thread == -1) {
    Status(QStringLiteral("Search interfaces error"));
    return;
  }
  AddToThread(thread, slotIndex);
  velmarapi::XmlRequestValues(thread);
  wait_->Show(true);
}

// Parses the typed address and starts an asynchronous name lookup; ManualAddResolved goes on when
// the lookup answers.
void TWizardForm::ManualAdd() {
  TDeviceAddress typed;
  std::string error;
  if (!TDeviceAddress::Parse(ui_->RemoteLabelEdit->text().toStdString(), false, typed, error)) {
    QMessageBox::critical(this, QStringLiteral("Error"), Text(error));
    return;
  }
  if (typed.Host.empty()) {
    QMessageBox::critical(this, QStringLiteral("Error"),
                          QStringLiteral("This device is not reachable!"));
    return;
  }
  // A name server may take seconds to answer: the window goes on meanwhile.
  CancelLookup();
  // A lookup still running is aborted first, so only the latest typed address is added, and the
  // button stays off until the answer arrives.
  ui_->ManualAddButton->setEnabled(false);
  Status(QStringLiteral("Resolving %1...").arg(Text(typed.Host)));
  lookup_ = QHostInfo::lookupHost(Text(typed.Host), this, [this, typed](const QHostInfo& info) {
    // Cleared first, so that CancelLookup never aborts a lookup that has already answered.
    lookup_ = -1;
    ManualAddResolved(typed, info);
  });
}

// -1 means no lookup is running.
void TWizardForm::CancelLookup() {
  if (lookup_ != -1) {
    QHostInfo::abortHostLookup(lookup_);
    lookup_ = -1;
  }
}

// Takes the first IPv4 address and refuses unresolved, duplicate or overflowing entries; otherwise
// it adds a slot and asks it in a thread of its own.
void TWizardForm::ManualAddResolved(const TDeviceAddress& typed, const QHostInfo& info) {
  std::string resolved;
  for (const QHostAddress& address : info.addresses()) {
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
      resolved = address.toString().toStdString();
      break;
    }
  }
  // Whatever happens below ends the resolving.
  ui_->ManualAddButton->setEnabled(true);
  Status(QString());
  if (resolved.empty()) {
    QMessageBox::critical(this, QStringLiteral("Error"),
                          QStringLiteral("This device is not reachable!"));
    return;
  }
  for (int i = 0; i < slotCount_; ++i) {
    if ((slots_[i].Record.Address == resolved || slots_[i].Address == resolved) &&
        slots_[i].Port == typed.Port) {
      QMessageBox::critical(this, QStringLiteral("Error"),
                            QStringLiteral("This device is already contained in the list!"));
      return;
    }
  }
  // The slot table is fixed; a full table refuses the device rather than overrun.
  if (slotCount_ >= kSlotCount) {
    QMessageBox::critical(
        this, QStringLiteral("Error"),
        QStringLiteral("The list is full: no more than %1 devices can be shown!").arg(kSlotCount));
    return;
  }
  const int slotIndex = slotCount_++;
  TDeviceSlot& slot = slots_[slotIndex];
  slot = TDeviceSlot{};
  // The device is asked under the typed host, not under the resolved address.
  slot.Address = typed.Host;
  slot.Port = static_cast<uint16_t>(typed.Port);
  slot.Record.Name = "Unknown";
  slot.Record.Mac = slot.Record.Mask = slot.Record.Gateway = "N/A";
  slot.Credentials = Credentials({}, {});
  QTreeWidgetItem* node = AddDeviceNode(slotIndex, NodeLabel(slot, QStringLiteral("Unknown")));
  Status(QStringLiteral("Searching interfaces ..."));
  int thread = OpenThread();
  if (thread == -1) {
    Status(QStringLiteral("Search interfaces error"));
    return;
  }
  // The new node is selected when AllAnswered runs for this thread.
  nodeToSelect_ = node;
  AddToThread(thread, slotIndex);
  velmarapi::XmlRequestValues(thread);
  wait_->Show(true);
  // Stays off while the device is asked; AllAnswered enables it again.
  ui_->ManualAddButton->setEnabled(false);
  ui_->RemoteLabelEdit->clear();  // ready for the next address
}

// Top-level node for a slot; TreeChanged and RelabelDevices read its kSlotRole and kKindRole.
QTreeWidgetItem* TWizardForm::AddDeviceNode(int slot, const QString& label) {
  auto* node = new QTreeWidgetItem(ui_->ModulesTree, {label});
  node->setIcon(0, Icon("device"));
  node->setData(0, kSlotRole, slot);
  node->setData(0, kKindRole, kDeviceNode);
  return node;
}

void TWizardForm::Status(const QString& text) {
  ui_->StatusBar->showMessage(text);
}

}  // namespace korvane
