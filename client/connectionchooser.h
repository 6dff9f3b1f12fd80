// The connection dialog ("Remote Korvane Service") as the main window sees it. The real one
// is TSettingsForm; tests give the main window a recorder in its place.
#pragma once

#include <QString>

namespace korvane {

class TConnectionChooser {
 public:
  struct TTarget {
    QString Address;
    int Port = 0;
  };

  virtual ~TConnectionChooser() = default;

  // Fills the dialog from `current` (the address and port in use). Called once at start.
  virtual void Load(const TTarget& current) = 0;
  // Shows the dialog modally. True when the user chose to reconnect; `chosen` then holds the
  // target (stored in the client settings file when the user agreed to). A typed port that
  // is not a port number has been reported to the user and gives Port kUnusablePort: the
  // caller still disconnects and empties its list, and its Connect refuses the port, so the
  // client stays disconnected until the dialog is used again.
  virtual bool Choose(TTarget& chosen) = 0;

  static constexpr int kUnusablePort = 0;
};

}  // namespace korvane
