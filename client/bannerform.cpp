#include "bannerform.h"

#include <QMouseEvent>

#include "ui_bannerform.h"

namespace korvane {
namespace {

const char kChoiceProperty[] = "choice";

}  // namespace

TBannerForm::TBannerForm(QWidget* parent) : QDialog(parent), ui_(new Ui::TBannerForm) {
  ui_->setupUi(this);
  QPalette colours = palette();
  colours.setColor(QPalette::Window, QColor::fromRgb(kBackground));
  setPalette(colours);
  setAutoFillBackground(true);

  // Each clickable area lies over its whole panel and carries the panel's choice.
  QLabel* const areas[] = {ui_->Choose1Label, ui_->Choose2Label, ui_->Choose3Label};
  for (int choice = 1; choice <= 3; ++choice) {
    QLabel* area = areas[choice - 1];
    area->setProperty(kChoiceProperty, choice);
    area->raise();
    area->installEventFilter(this);
  }
  setFixedSize(sizeHint());
}

TBannerForm::~TBannerForm() = default;

bool TBannerForm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    choice_ = watched->property(kChoiceProperty).toInt();
    accept();
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace korvane
