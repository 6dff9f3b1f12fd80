// The dialog that shows this computer's network addresses, as the main window sees it. The
// real one belongs to the device dialogs; tests and stand-ins take its place.
#pragma once

class QWidget;

namespace korvane {

class TAddressViewer {
 public:
  virtual ~TAddressViewer() = default;

  // Shows the addresses modally over `parent`. GUI thread only.
  virtual void ShowAddresses(QWidget* parent) = 0;
};

}  // namespace korvane
