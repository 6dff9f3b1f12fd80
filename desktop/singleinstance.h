// One instance of a desktop program per user session: a lock file named after the instance
// in the user's runtime folder, held while the guard lives. A lock left behind by a process
// that died is taken over. GUI (owning) thread only.
#pragma once

#include <QLockFile>
#include <QString>

namespace korvane {

class TSingleInstance {
 public:
  // Names the lock ("Korvane_mutex", "Korvane_tools_mutex", ...); takes nothing yet.
  explicit TSingleInstance(const QString& name);
  ~TSingleInstance() = default;  // the lock is released with the guard
  TSingleInstance(const TSingleInstance&) = delete;
  TSingleInstance& operator=(const TSingleInstance&) = delete;

  // Takes the lock: true when this guard holds it now, false when another living process
  // (or another guard of this process) holds it.
  bool Acquire();
  bool Held() const { return lock_.isLocked(); }

  // Whether a living process holds the lock `name` now, without taking it.
  static bool IsHeld(const QString& name);
  // <runtime folder>/<name>.lock
  static QString LockPath(const QString& name);

 private:
  QLockFile lock_;
};

}  // namespace korvane
