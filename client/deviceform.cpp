/*
 * Runs the device selection dialog. Showing it starts a UDP search whose finds of accepted types
 * are added unticked or rename an existing row; typing an address and pressing Add opens an XML
 * connection, requests the device's values and adds it ticked. Each row keeps name, address, port
 * and a local flag in item data roles, which At and Put convert to and from TDeviceObject. Read
 * failures get one retry on a connection reset and one login prompt, and messages are shown from
 * queued calls.
 */
#include "deviceform.h"

#include <QMessageBox>
#include <QShowEvent>
#include <utility>

#include "authform.h"
#include "deviceaddress.h"
#include "devicelistdelegate.h"
#include "devicetypes.h"
#include "eventhandler.h"
#include "ui_deviceform.h"
#include "waitpanel.h"

namespace korvane {
namespace {

using velmarapi::Bind;
using TRole = TDeviceListDelegate::TRole;

// Error number that ReadFailed treats as a reset connection and retries once.
constexpr int kConnectionReset = 21;

}  // namespace

TDeviceForm::TDeviceForm(QWidget* parent, std::string devicePassword)
    : QDialog(parent),
      ui_(std::make_unique<Ui::TDeviceForm>()),
      devicePassword_(std::move(devicePassword)),
      udps_(this),
      xml_(this) {
  ui_->setupUi(this);
  wait_ = std::make_unique<TWaitPanel>(ui_->WaitPanel, ui_->ProgressBar);
  ui_->ListBox->setItemDelegate(new TDeviceListDelegate(ui_->ListBox));
  connect(ui_->AddButton, &QPushButton::clicked, this, &TDeviceForm::AddClick);
  connect(ui_->RemoteEdit, &QLineEdit::returnPressed, this, &TDeviceForm::AddClick);
  connect(ui_->OkButton, &QPushButton::clicked, this, &QDialog::accept);
  connect(ui_->CancelButton, &QPushButton::clicked, this, &QDialog::reject);

  udps_.OnSearchStarted.Assign(Bind(this, &TDeviceForm::WaitStarted));
  udps_.OnSearchFinished.Assign(Bind(this, &TDeviceForm::SearchFinished));
  udps_.OnError.Assign(Bind(this, &TDeviceForm::SearchFailed));
  xml_.OnRequestSent.Assign(Bind(this, &TDeviceForm::WaitStarted));
  xml_.OnOpened.Assign(Bind(this, &TDeviceForm::Opened));
  xml_.OnValues.Assign(Bind(this, &TDeviceForm::ValuesArrived));
  xml_.OnError.Assign(Bind(this, &TDeviceForm::ReadFailed));
}

TDeviceForm::~TDeviceForm() = default;

// The item is appended to the list when it is constructed, so its row is the last one.
void TDeviceForm::AddDevice(const TDeviceObject& device, bool ticked) {
  auto* item = new QListWidgetItem(ui_->ListBox);
  item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
  item->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
  Put(ui_->ListBox->row(item), device);
}

std::vector<TDeviceObject> TDeviceForm::Devices() const {
  std::vector<TDeviceObject> devices;
  for (int row = 0; row < ui_->ListBox->count(); ++row) {
    devices.push_back(At(row));
  }
  return devices;
}

std::vector<TDeviceObject> TDeviceForm::TickedDevices() const {
  std::vector<TDeviceObject> devices;
  for (int row = 0; row < ui_->ListBox->count(); ++row) {
    if (ui_->ListBox->item(row)->checkState() == Qt::Checked) {
      devices.push_back(At(row));
    }
  }
  return devices;
}

TDeviceObject TDeviceForm::At(int row) const {
  const QListWidgetItem* item = ui_->ListBox->item(row);
  TDeviceObject device;
  device.Name = item->data(TRole::kNameRole).toString().toStdString();
  device.Address = item->data(TRole::kAddressRole).toString().toStdString();
  device.Port = item->data(TRole::kPortRole).toInt();
  device.Local = item->data(TRole::kLocalRole).toBool();
  return device;
}

void TDeviceForm::Put(int row, const TDeviceObject& device) {
  QListWidgetItem* item = ui_->ListBox->item(row);
  item->setData(TRole::kNameRole, QString::fromStdString(device.Name));
  item->setData(TRole::kAddressRole, QString::fromStdString(device.Address));
  item->setData(TRole::kPortRole, device.Port);
  item->setData(TRole::kLocalRole, device.Local);
  // The text is what accessibility and keyboard search see; the delegate paints the columns.
  item->setText(QStringLiteral("%1:%2 %3")
                    .arg(QString::fromStdString(device.Address))
                    .arg(device.Port)
                    .arg(QString::fromStdString(device.Name)));
}

// Linear search by address and port alone; name and local flag do not matter, so a found device
// and a typed one with the same address and port share a row.
int TDeviceForm::Find(const std::string& address, int port) const {
  for (int row = 0; row < ui_->ListBox->count(); ++row) {
    TDeviceObject device = At(row);
    if (device.Address == address && device.Port == port) {
      return row;
    }
  }
  return -1;
}

void TDeviceForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Spontaneous shows come from the window system, such as a restore from minimised; only shows
  // the program triggers, like exec, start a search.
  if (!event->spontaneous()) {
    udps_.Search();
  }
}

void TDeviceForm::WaitStarted(const velmarapi::TSdkSimpleEventArgs&) {
  wait_->Show(true);
}

void TDeviceForm::SearchFinished(const velmarapi::TSdkSimpleEventArgs&) {
  const int count = udps_.FoundCount();
  for (int i = 0; i < count; ++i) {
    velmarapi::TUdpsDevice found;
    // Entries for which GetDevice returns non-zero, or whose type the device list does not accept,
    // are skipped.
    if (udps_.GetDevice(i, found) != 0 || !DeviceListAccepts(found.TypeCode)) {
      continue;
    }
    const int row = Find(found.Address, found.Port);
    if (row == -1) {
      // New finds go in unticked, while a known row keeps its tick and address and takes the found
      // name and the local flag.
      AddDevice({found.Name, found.Address, found.Port, true}, false);
    } else {
      TDeviceObject entry = At(row);
      entry.Name = found.Name;
      entry.Local = true;
      Put(row, entry);
    }
  }
  wait_->Show(false);
}

void TDeviceForm::SearchFailed(const velmarapi::TSdkErrorEventArgs&) {
  wait_->Show(false);
}

void TDeviceForm::AddClick() {
  TDeviceAddress typed;
  std::string error;
  if (!TDeviceAddress::Parse(ui_->RemoteEdit->text().toStdString(), true, typed, error)) {
    Message(true, QString::fromStdString(error));
    return;
  }
  // Both flags are reset for each added address, so each new address gets its own retry and login
  // prompt.
  retried_ = false;
  askedCredentials_ = false;
  xml_.SetHost(typed.Host);
  xml_.SetPort(typed.Port);
  // Starts without a login; credentials are asked for only when the read fails with an error that
  // needs them.
  xml_.SetCredentials({}, {});
  xml_.Open();
}

void TDeviceForm::AskCredentials() {
  TAuthForm login(this, devicePassword_);
  login.setObjectName(QStringLiteral("AuthForm"));
  if (login.exec() != QDialog::Accepted) {
    wait_->Show(false);
    return;
  }
  // A new login earns a fresh reset retry; askedCredentials_ stays set, so a refused login ends in
  // the failure message rather than another prompt.
  retried_ = false;
  xml_.SetCredentials(login.User(), login.Password());
  xml_.Open();
}

void TDeviceForm::Opened(const velmarapi::TSdkSimpleEventArgs&) {
  xml_.RequestValues();
}

void TDeviceForm::ValuesArrived(const velmarapi::TIoXmlValuesEventArgs& args) {
  if (!DeviceListAccepts(TypeCodeOf(args.Values.ModelCode))) {
    Message(false, QStringLiteral("This device is not supported!"));
  } else if (const int row = Find(args.Address, args.Port); row == -1) {
    // Stored under the host and port that were opened, not the ones in the event.
    AddDevice({args.Values.Name, xml_.Host(), xml_.Port(), false}, true);
    ui_->RemoteEdit->clear();  // ready for the next address
  } else {
    TDeviceObject entry = At(row);
    entry.Name = args.Values.Name;
    Put(row, entry);
    Message(false, QStringLiteral("This device is already contained in the list!"));
  }
  // The connection is closed after one read in every branch, and the wait panel is hidden.
  xml_.Close();
  wait_->Show(false);
}

void TDeviceForm::ReadFailed(const velmarapi::TSdkErrorEventArgs& args) {
  // Checked first, so a reset is retried before any login prompt, at most once per login attempt.
  if (args.ErrorNumber == kConnectionReset && !retried_) {
    retried_ = true;
    xml_.Close();
    xml_.Open();
    return;
  }
  if (NeedsCredentials(args.ErrorNumber) && !askedCredentials_) {
    // A box behind a password: asked from the event loop, then read again with the login.
    askedCredentials_ = true;
    xml_.Close();
    QMetaObject::invokeMethod(this, &TDeviceForm::AskCredentials, Qt::QueuedConnection);
    return;
  }
  xml_.Close();
  wait_->Show(false);
  Message(true, QStringLiteral("Reading device configuration failed!"));
}

// Boxes open from a queued call: never inside the event that asked for them.
void TDeviceForm::Message(bool error, const QString& text) {
  QMetaObject::invokeMethod(
      this,
      [this, error, text] {
        // The lambda captures the text by value, because it runs after Message has returned.
        QMessageBox box(error ? QMessageBox::Critical : QMessageBox::Information, windowTitle(),
                        text, QMessageBox::Ok, this);
        box.exec();
      },
      Qt::QueuedConnection);
}

}  // namespace korvane
