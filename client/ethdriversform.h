// "This Computer Ethernet Drivers": the computer's network adapters with their IPv4
// addresses, one "address  -  adapter" row each. The main window creates it, runs exec() and
// frees it.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

namespace Ui {
class TEthDriversForm;
}

namespace korvane {

class TEthDriversForm : public QDialog {
  Q_OBJECT

 public:
  // An adapter's first IPv4 address as the computer reports it.
  struct TAdapter {
    QString Description;
    QString Address;
    QString Mask;
  };

  explicit TEthDriversForm(QWidget* parent);
  ~TEthDriversForm() override;

  // The rows for these adapters: those with an address and a mask, and an address that is
  // not 0.0.0.0.
  static QStringList Lines(const std::vector<TAdapter>& adapters);
  // The computer's adapters that are up, loopback left out.
  static std::vector<TAdapter> ComputerAdapters();

 private:
  std::unique_ptr<Ui::TEthDriversForm> ui_;
};

}  // namespace korvane
