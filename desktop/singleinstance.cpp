#include "singleinstance.h"

#include <QDir>
#include <QStandardPaths>

namespace korvane {

QString TSingleInstance::LockPath(const QString& mutexName) {
  QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (folder.isEmpty()) {
    folder = QDir::tempPath();
  }
  return folder + QLatin1Char('/') + mutexName + QStringLiteral(".lock");
}

TSingleInstance::TSingleInstance(const QString& mutexName) : lock_(LockPath(mutexName)) {
  // A lock file is stale only when its process is gone, never because of its age.
  lock_.setStaleLockTime(0);
  first_ = lock_.tryLock(100);
}

}  // namespace korvane
