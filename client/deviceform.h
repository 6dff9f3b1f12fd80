// "Select Devices": the devices a device watchdog polls. Offers every supported device the
// UDP search finds and any device added by its address; the caller adds and ticks the
// devices it has, shows the dialog and after OK reads the ticked ones in list order.
#pragma once

#include <QDialog>
#include <memory>
#include <string>
#include <vector>

#include "deviceobject.h"
#include "ioxml.h"
#include "udps.h"

namespace Ui {
class TDeviceForm;
}

namespace korvane {

class TWaitPanel;

class TDeviceForm : public QDialog {
  Q_OBJECT

 public:
  // `devicePassword` is what the device authorisation dialog offers first.
  explicit TDeviceForm(QWidget* parent, std::string devicePassword = {});
  ~TDeviceForm() override;

  void AddDevice(const TDeviceObject& device, bool ticked);
  std::vector<TDeviceObject> Devices() const;  // every entry, in list order
  std::vector<TDeviceObject> TickedDevices() const;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void AskCredentials();
  // Event handlers of the search and the device connection.
  void WaitStarted(const velmarapi::TSdkSimpleEventArgs& args);
  void SearchFinished(const velmarapi::TSdkSimpleEventArgs& args);
  void SearchFailed(const velmarapi::TSdkErrorEventArgs& args);
  void Opened(const velmarapi::TSdkSimpleEventArgs& args);
  void ValuesArrived(const velmarapi::TIoXmlValuesEventArgs& args);
  void ReadFailed(const velmarapi::TSdkErrorEventArgs& args);

  void AddClick();
  int Find(const std::string& address, int port) const;  // row, -1 when none
  TDeviceObject At(int row) const;
  void Put(int row, const TDeviceObject& device);
  void Message(bool error, const QString& text);

  std::unique_ptr<Ui::TDeviceForm> ui_;
  std::unique_ptr<TWaitPanel> wait_;
  bool retried_ = false;           // a connection reset is worth one retry per device added
  bool askedCredentials_ = false;  // the user was asked for the box's login once
  std::string devicePassword_;
  // Last, so they stop before the form's parts go.
  velmarapi::TUdps udps_;
  velmarapi::TIoXml xml_;
};

}  // namespace korvane
