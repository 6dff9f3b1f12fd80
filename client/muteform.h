// The Mute dialog: mutes one rule, or every rule for the devices whose address matches a
// pattern, for an hour, four hours, a day or a week, with a comment. GUI thread only.
#pragma once

#include <QDialog>
#include <QString>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "alarmmute.h"

namespace Ui {
class TMuteForm;
}

namespace korvane {

class TMuteForm : public QDialog {
  Q_OBJECT

 public:
  // In the order of the duration field's items.
  enum class Duration { OneHour, FourHours, OneDay, OneWeek };

  // `rules`: the rules to choose from (number, name); `ruleId` and `device` preset the
  // choice (0 and "": the first rule).
  TMuteForm(QWidget* parent, const std::vector<std::pair<int32_t, QString>>& rules, int32_t ruleId,
            const QString& device);
  ~TMuteForm() override;

  // The request as chosen, its end counted from `now` (seconds since 1970, UTC).
  TAlarmMute Request(double now) const;

 private:
  void UpdateButtons();

  std::unique_ptr<Ui::TMuteForm> ui_;
};

}  // namespace korvane
