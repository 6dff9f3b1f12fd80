// The address dialog as the main window opens it: a new TEthDriversForm each time.
#pragma once

#include "addressviewer.h"

namespace korvane {

class TAddressDialog : public TAddressViewer {
 public:
  void ShowAddresses(QWidget* parent) override;
};

}  // namespace korvane
