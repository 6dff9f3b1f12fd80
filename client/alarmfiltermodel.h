// What the alarm list shows of the alarms: those that hold the searched text in any column
// and are of the chosen kind (open, unacknowledged, all), sorted by any column. Rows follow
// the service's changes as they come: an alarm acknowledged while "Unacknowledged" is chosen
// leaves the list. GUI thread only.
#pragma once

#include <QSortFilterProxyModel>
#include <QString>

namespace korvane {

class TAlarmFilterModel : public QSortFilterProxyModel {
  Q_OBJECT

 public:
  // In the order of the kind filter's items.
  enum class Kind { Open, Unacknowledged, All };

  explicit TAlarmFilterModel(QObject* parent = nullptr);

  // Case does not matter; blanks around the text are ignored; empty: every alarm.
  void SetText(const QString& text);
  void SetKind(Kind kind);
  Kind ShownKind() const { return kind_; }

 protected:
  bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
  bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

 private:
  QString text_;
  Kind kind_ = Kind::Open;
};

}  // namespace korvane
