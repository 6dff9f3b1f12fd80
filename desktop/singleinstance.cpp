#include "singleinstance.h"

#include <QDir>
#include <QStandardPaths>

namespace korvane {
namespace {

// A lock whose owner has died is stale at once: the owner's process id decides, not age.
void TakeOverDeadOwners(QLockFile& lock) {
  lock.setStaleLockTime(0);
}

}  // namespace

TSingleInstance::TSingleInstance(const QString& name) : lock_(LockPath(name)) {
  TakeOverDeadOwners(lock_);
}

bool TSingleInstance::Acquire() {
  return lock_.isLocked() || lock_.tryLock(0);
}

bool TSingleInstance::IsHeld(const QString& name) {
  QLockFile probe(LockPath(name));
  TakeOverDeadOwners(probe);
  if (probe.tryLock(0)) {
    probe.unlock();
    return false;
  }
  return probe.error() == QLockFile::LockFailedError;
}

QString TSingleInstance::LockPath(const QString& name) {
  QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (folder.isEmpty()) {
    folder = QDir::tempPath();
  }
  return folder + QLatin1Char('/') + name + QStringLiteral(".lock");
}

}  // namespace korvane
