/*
 * Builds the chooser for a first rule: three label areas, each tagged with its choice number, pass
 * mouse releases and Enter or Space through this dialog's event filter, and the digit shortcuts 1
 * to 3 call Choose directly. Choose records the number and accepts, so Choice reads it after exec
 * returns; a dialog closed any other way keeps 0.
 */
#include "bannerform.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QShortcut>

#include "sharpimage.h"
#include "ui_bannerform.h"

namespace korvane {
namespace {

// Dynamic property naming the choice an area stands for; eventFilter reads it back from the
// watched label.
const char kChoiceProperty[] = "choice";

}  // namespace

TBannerForm::TBannerForm(QWidget* parent) : QDialog(parent), ui_(new Ui::TBannerForm) {
  ui_->setupUi(this);
  QPalette colours = palette();
  colours.setColor(QPalette::Window, QColor::fromRgb(kBackground));
  setPalette(colours);
  setAutoFillBackground(true);

  // Each clickable area lies over its whole panel and carries the panel's choice. The
  // keyboard reaches them too: Tab moves between them (the one in focus is framed), Enter or
  // Space chooses it, and 1, 2 or 3 chooses at once.
  QLabel* const areas[] = {ui_->Choose1Label, ui_->Choose2Label, ui_->Choose3Label};
  for (int choice = 1; choice <= 3; ++choice) {
    QLabel* area = areas[choice - 1];
    area->setProperty(kChoiceProperty, choice);
    area->setFocusPolicy(Qt::StrongFocus);
    area->setStyleSheet(QStringLiteral("QLabel:focus { border: 2px solid #1d4878; }"));
    // Raised above its siblings so that clicks land on the area rather than on the pictures under
    // it.
    area->raise();
    area->installEventFilter(this);
    // Qt::Key_0 plus the choice gives the digit key: choice 2 maps to Qt::Key_2.
    auto* key = new QShortcut(QKeySequence(Qt::Key_0 + choice), this);
    connect(key, &QShortcut::activated, this, [this, choice] { Choose(choice); });
  }
  ShowSharp(*ui_->Picture1, QStringLiteral(":/CHOOSE_WATCHDOG"));
  ShowSharp(*ui_->Picture2, QStringLiteral(":/CHOOSE_TRAP"));
  ShowSharp(*ui_->Picture3, QStringLiteral(":/CHOOSE_SMS"));
  setTabOrder(ui_->Choose1Label, ui_->Choose2Label);
  setTabOrder(ui_->Choose2Label, ui_->Choose3Label);
  ui_->Choose1Label->setFocus();
  setFixedSize(sizeHint());
}

void TBannerForm::Choose(int choice) {
  choice_ = choice;
  accept();
}

TBannerForm::~TBannerForm() = default;

bool TBannerForm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    Choose(watched->property(kChoiceProperty).toInt());
    // Returning true consumes the release, so the label does nothing further with it.
    return true;
  }
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
      Choose(watched->property(kChoiceProperty).toInt());
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace korvane
