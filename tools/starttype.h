// The service's start type as the tray's "Start on Sturtup" item shows and switches it:
// started at boot (automatic) or only on request (manual). The system's service manager
// stands behind it; tests put a fake in its place.
#pragma once

#include <QString>
#include <functional>

namespace korvane {

class TStartType {
 public:
  enum Kind : int { kUnknown = -1, kManual = 0, kAutomatic = 1 };
  enum class Outcome { Changed, NotAllowed, Failed };
  // `message` is the service manager's own explanation of a failure ("" on success).
  using TDone = std::function<void(Outcome outcome, const QString& message)>;
  using TQueried = std::function<void(Kind kind)>;

  virtual ~TStartType() = default;

  // Asks for the current start type; `done` runs later on the GUI thread, never inside this
  // call, with it: kUnknown when the service is not installed, has another start type or the
  // service manager cannot be asked in time. The GUI thread never waits for the manager.
  virtual void Query(TQueried done) = 0;
  // Asks for automatic (true) or manual start. `done` runs later on the GUI thread, never
  // inside this call, with the outcome. One change at a time.
  virtual void Change(bool automatic, TDone done) = 0;
};

}  // namespace korvane
