// Lets a file dialog list only what may be run: folders to walk through, and files the user
// may execute (programs and scripts alike, whatever their names end in).
#pragma once

#include <QSortFilterProxyModel>

namespace korvane {

// The proxy of a non-native QFileDialog, over its QFileSystemModel. GUI thread only.
class TExecutableFilter : public QSortFilterProxyModel {
  Q_OBJECT

 public:
  using QSortFilterProxyModel::QSortFilterProxyModel;

 protected:
  bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
};

}  // namespace korvane
