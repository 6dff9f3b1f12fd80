/*
 * Implements the device chooser with plain Qt input dialogs: one "address:port" for an output or
 * sensor, and a multi-line list for devices. Entries are read through ParseDeviceEntry and written
 * back in DeviceLine form.
 */
#include "addressentrychooser.h"

#include <QInputDialog>
#include <QStringList>

#include "parsedeviceentry.h"

namespace korvane {
namespace {

// Asks for one "address:port"; false when the user cancels or leaves it empty.
bool AskAddress(QWidget* parent, const QString& title, std::string& address, int32_t& port) {
  // The dialog starts with the current address and port, so accepting it unchanged keeps them.
  bool accepted = false;
  const QString typed = QInputDialog::getText(
      parent, title, QStringLiteral("Device address (address:port):"), QLineEdit::Normal,
      QString::fromStdString(DeviceLine(address, port)), &accepted);
  if (!accepted || typed.trimmed().isEmpty()) {
    return false;
  }
  std::string error;
  std::optional<TDeviceEntry> entry = ParseDeviceEntry(typed.toStdString(), error);
  // An entry that does not parse counts as a cancel: the choice keeps its old address and port.
  if (!entry) {
    return false;
  }
  // Only the address and port change; the choice's other fields stay as they were.
  address = std::move(entry->Address);
  port = entry->Port;
  return true;
}

}  // namespace

bool TAddressEntryChooser::ChooseOutput(QWidget* parent, TOutputChoice& choice) {
  return AskAddress(parent, QStringLiteral("Output chooser"), choice.Address, choice.Port);
}

bool TAddressEntryChooser::ChooseSensor(QWidget* parent, TSensorChoice& choice) {
  return AskAddress(parent, QStringLiteral("Sensor chooser"), choice.Address, choice.Port);
}

bool TAddressEntryChooser::SelectDevices(QWidget* parent, std::vector<std::string>& devices) {
  QStringList lines;
  for (const std::string& device : devices) {
    lines << QString::fromStdString(device);
  }
  bool accepted = false;
  const QString typed = QInputDialog::getMultiLineText(
      parent, QStringLiteral("Select devices"), QStringLiteral("One device a line (address:port):"),
      lines.join(QLatin1Char('\n')), &accepted);
  // On cancel `devices` is left as it was; it is cleared only after the user accepts.
  if (!accepted) {
    return false;
  }
  devices.clear();
  for (const QString& line : typed.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    // SkipEmptyParts drops only empty lines, so lines of spaces alone are skipped here.
    if (line.trimmed().isEmpty()) {
      continue;
    }
    // A line that does not read goes back as typed, for the editor to point at.
    std::string error;
    const std::optional<TDeviceEntry> entry = ParseDeviceEntry(line.toStdString(), error);
    devices.push_back(entry ? DeviceLine(entry->Address, entry->Port)
                            : line.trimmed().toStdString());
  }
  return true;
}

}  // namespace korvane
