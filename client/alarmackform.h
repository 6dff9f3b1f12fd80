// The Acknowledge dialog: a comment and how long the acknowledgement holds (2 hours, a day,
// a week, or until the alarm clears) for the alarms the user chose. GUI thread only.
#pragma once

#include <QDialog>
#include <cstdint>
#include <memory>
#include <vector>

#include "alarmack.h"

namespace Ui {
class TAlarmAckForm;
}

namespace korvane {

class TAlarmAckForm : public QDialog {
  Q_OBJECT

 public:
  // In the order of the expiry field's items.
  enum class Expiry { TwoHours, OneDay, OneWeek, UntilClear };

  // `ids`: the alarms to acknowledge; `about` names them ("alarm 3: Hot on Rack A").
  TAlarmAckForm(QWidget* parent, std::vector<int32_t> ids, const QString& about);
  ~TAlarmAckForm() override;

  // The request as chosen, its expiry counted from `now` (seconds since 1970, UTC).
  TAlarmAck Request(double now) const;

 private:
  std::unique_ptr<Ui::TAlarmAckForm> ui_;
  std::vector<int32_t> ids_;
};

}  // namespace korvane
