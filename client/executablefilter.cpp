#include "executablefilter.h"

#include <QFileInfo>
#include <QFileSystemModel>

namespace korvane {

bool TExecutableFilter::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
  const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
  if (files == nullptr) {
    return true;
  }
  // The model's own permission filter hides files whose details it has not read yet; ask
  // the file system itself.
  const QFileInfo entry(files->filePath(files->index(sourceRow, 0, sourceParent)));
  return entry.isDir() || entry.isExecutable();
}

}  // namespace korvane
