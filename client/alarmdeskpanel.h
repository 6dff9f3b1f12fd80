// The Alarms view of the main window as one part: the service's alarm table in its model as
// the service lists and pushes it, what the find field and the kind filter let through,
// sorted by any column, the mutes in force beside it, and which alarms and mutes are
// selected. What to do with them (the dialogs and requests) is the window's. GUI thread only.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <cstdint>
#include <vector>

#include "alarm.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeView;
class QTreeWidget;

namespace korvane {

class TAlarmFilterModel;
class TAlarmListModel;

class TAlarmDeskPanel : public QObject {
  Q_OBJECT

 public:
  // The controls of the window's form; they must outlive the panel.
  struct TControls {
    QTreeView* List;
    QLineEdit* Find;
    QComboBox* Kind;  // Open, Unacknowledged, All
    QLabel* Count;    // "12 alarms", "3 of 12 alarms"
    QTreeWidget* Mutes;
    QPushButton* Acknowledge;
    QPushButton* Clear;
    QPushButton* Mute;
    QPushButton* Unmute;
  };

  explicit TAlarmDeskPanel(const TControls& controls, QObject* parent = nullptr);
  ~TAlarmDeskPanel() override;

  TAlarmListModel& Alarms() const { return *alarms_; }
  TAlarmFilterModel& Shown() const { return *shown_; }

  // Takes an alarm message of the service (dcAlarmList, dcAlarmListed, dcAlarmListEnd,
  // dcAlarmChanged, dcMuteList); false for any other data code.
  bool HandleData(int dataCode, int value, const QByteArray& body);

  // The alarms selected, in the order shown.
  std::vector<TAlarm> SelectedAlarms() const;
  // The IDs of the mutes selected.
  std::vector<int32_t> SelectedMutes() const;
  // "3 open, 1 unacknowledged".
  QString CountText() const;
  // Whether requests can be made: buttons follow it and the selection.
  void SetActive(bool active);

 signals:
  void AcknowledgeRequested();
  void ClearRequested();
  void MuteRequested();
  void UnmuteRequested();
  // A double click or Enter on an alarm: open its rule.
  void RuleRequested(int32_t ruleId);
  // The open and unacknowledged counts may have changed.
  void CountsChanged();
  // The buttons were enabled or disabled (the selection or the alarms changed).
  void ButtonsChanged();

 private:
  void SetUpColumns();
  void Select(const std::vector<TAlarm>& alarms);
  void ShowMutes();
  void UpdateButtons();
  void UpdateCount();

  TControls controls_;
  TAlarmListModel* alarms_;   // owned by this object
  TAlarmFilterModel* shown_;  // owned by this object
  // Between dcAlarmList and dcAlarmListEnd: every alarm received, in order, shown at once
  // when the table is complete.
  std::vector<TAlarm> listing_;
  bool listingActive_ = false;
  bool active_ = false;
};

}  // namespace korvane
