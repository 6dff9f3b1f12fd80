#include "aboutform.h"

#include <QDesktopServices>
#include <QMouseEvent>
#include <QUrl>

#include "buildsettings.h"
#include "buildtime.h"
#include "sharpimage.h"
#include "ui_aboutform.h"

namespace korvane {

TAboutForm::TAboutForm(QWidget* parent) : QDialog(parent), ui_(new Ui::TAboutForm) {
  ui_->setupUi(this);
  // The dialog frees itself when closed, so a caller can create it with new and need not keep it.
  setAttribute(Qt::WA_DeleteOnClose);
  connect(ui_->OkBitBtn, &QPushButton::clicked, this, &QDialog::accept);
  ui_->Version->setText(QStringLiteral("Version %1.%2.%3")
                            .arg(build::kVersionMajor)
                            .arg(build::kVersionMinor)
                            .arg(build::kVersionBuild));
  ui_->DateLabel->setText(QStringLiteral("Build Time: %1, %2").arg(BuildDate(), BuildTime()));
  // The label takes the palette's highlight colour as its text colour, so it looks like a link.
  QPalette link = ui_->Comments->palette();
  link.setColor(QPalette::WindowText, link.color(QPalette::Highlight));
  ui_->Comments->setPalette(link);
  ui_->Comments->installEventFilter(this);
  ShowSharp(*ui_->ProgramIcon, QStringLiteral(":/APP_ICON"));
  // Fixing the size to the layout's size hint keeps the box from being resized.
  setFixedSize(sizeHint());
}

TAboutForm::~TAboutForm() = default;

bool TAboutForm::eventFilter(QObject* watched, QEvent* event) {
  // Only a mouse release on the Comments label opens the link; returning true consumes that event.
  if (watched == ui_->Comments && event->type() == QEvent::MouseButtonRelease) {
    // Where no browser is known this opens nothing; that is no fault of the client.
    QDesktopServices::openUrl(QUrl(QStringLiteral("http://") + ui_->Comments->text()));
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace korvane
