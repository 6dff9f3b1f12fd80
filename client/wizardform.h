// The chooser "Choose  Relay Output" / "Choose Sensor": searches the network, asks every
// supported device for its values and shows devices with their inputs, outputs and sensors,
// from which the user picks the output of a relay output action or the value of a sensor
// watchdog. One instance serves the whole program; Prepare...Choice, exec(), then the
// chosen values.
//
// The device library reports on its own threads; its handlers only copy what they got and
// queue it to the GUI thread, where every slot is read and written.
#pragma once

#include <QDialog>
#include <QHostInfo>
#include <QString>
#include <array>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "deviceaddress.h"
#include "deviceslot.h"

class QTreeWidgetItem;
namespace Ui {
class TWizardForm;
}

namespace korvane {

class TWaitPanel;

class TWizardForm : public QDialog {
  Q_OBJECT

 public:
  enum TMode { kOutputMode = 1, kSensorMode = 2 };
  static constexpr int kSlotCount = 50;

  // `devicePassword`: the password the authorisation dialog offers first.
  explicit TWizardForm(QWidget* parent, std::string devicePassword);
  ~TWizardForm() override;

  void PrepareOutputChoice(const std::string& address, int port, int outputAction,
                           const std::string& password, const std::string& user, int outputId);
  void PrepareSensorChoice(const std::string& address, int port, const std::string& password,
                           const std::string& user, int sensorId);

  // After OK: the chosen device, item and credentials.
  const std::string& Address() const { return address_; }
  int Port() const { return port_; }
  int Id() const { return id_; }
  const std::string& User() const { return user_; }
  const std::string& Password() const { return password_; }
  int ChosenOutputAction() const;
  int Mode() const { return mode_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void done(int result) override;

 private:
  struct TAnswer;  // one device's answer, carried from a library thread
  struct TUdpGuard;

  void StartSearch();     // 1027
  void SearchFailed();    // 1028
  void SearchFinished();  // 1026
  // Fills the slots and the tree: the preset device, and with `found` the search's devices;
  // then asks them for their values.
  void ListDevices(bool found);
  void DeviceAnswered(const TAnswer& answer);  // 1024
  void AllAnswered(int thread);                // 1025
  void TreeChanged(QTreeWidgetItem* item);
  void TreeDoubleClicked(QTreeWidgetItem* item);
  void ManualAdd();
  void ManualAddResolved(const TDeviceAddress& typed, const QHostInfo& info);
  void CancelLookup();

  // A library thread with the answer handlers installed; -1 after telling why not.
  int OpenThread();
  void CloseThreads();
  void AddToThread(int thread, int slot);
  void RelabelDevices();
  void AddItems(int slot);
  QTreeWidgetItem* AddDeviceNode(int slot, const QString& label);
  void Status(const QString& text);
  void SetPreset(const std::string& address, int port, int id, const std::string& user,
                 const std::string& password, bool valid);

  std::unique_ptr<Ui::TWizardForm> ui_;
  std::unique_ptr<TWaitPanel> wait_;
  std::string devicePassword_;
  int mode_ = kOutputMode;
  bool presetValid_ = false;
  std::string presetAddress_;  // the caller's device, kept while the user picks another
  int presetPort_ = 0;
  int presetId_ = 0;
  std::string address_;
  int port_ = 0;
  int id_ = 0;
  std::string user_;
  std::string password_;
  QTreeWidgetItem* nodeToSelect_ = nullptr;
  std::array<TDeviceSlot, kSlotCount> slots_;
  int slotCount_ = 0;
  bool searching_ = false;  // this showing's search runs; its report fills the list
  int lookup_ = -1;         // the name lookup of a manual add, while it runs
  std::set<int> threads_;   // library threads this form opened and has not closed
  std::shared_ptr<TUdpGuard> udpGuard_;
};

}  // namespace korvane
