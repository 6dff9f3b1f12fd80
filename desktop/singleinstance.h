// A named marker that one process per user session holds: a lock file in the user's runtime
// folder, taken for the object's life. A program that finds it held by a living process is
// not the first of its name; a lock left behind by a process that died is taken over.
#pragma once

#include <QLockFile>
#include <QString>

namespace korvane {

class TSingleInstance {
 public:
  // Takes the lock "`mutexName`.lock" in the runtime folder (XDG_RUNTIME_DIR) if it is free.
  explicit TSingleInstance(const QString& mutexName);
  TSingleInstance(const TSingleInstance&) = delete;
  TSingleInstance& operator=(const TSingleInstance&) = delete;

  // True when this object holds the lock, i.e. no other holder of the name was running.
  bool IsFirst() const { return first_; }

  // Where the lock of `mutexName` lies; other programs test it there.
  static QString LockPath(const QString& mutexName);

 private:
  QLockFile lock_;
  bool first_;
};

}  // namespace korvane
