/*
 * Sets up the log window from its designer form and forwards lines and access to its TLogView.
 * Each time the window is shown it is kept inside the screen's free area. When the user closes it,
 * it signals Hidden.
 */
#include "logform.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

#include "logview.h"
#include "ui_logform.h"

namespace korvane {

TLogForm::TLogForm(QWidget* owner) : QWidget(owner, Qt::Window), ui_(new Ui::TLogForm) {
  ui_->setupUi(this);
}

TLogForm::~TLogForm() = default;

void TLogForm::AddLine(const QString& line) {
  ui_->LogView->AddLine(line);
}

TLogView& TLogForm::View() const {
  return *ui_->LogView;
}

QListWidget& TLogForm::List() const {
  return ui_->LogView->List();
}

void TLogForm::showEvent(QShowEvent* event) {
  // The screen's free area leaves out the panels; a window placed by its stored or default
  // position may reach under one.
  const QScreen* screen =
      this->screen() != nullptr ? this->screen() : QGuiApplication::primaryScreen();
  if (screen != nullptr) {
    const QRect free = screen->availableGeometry();
    QRect frame = frameGeometry();
    // For example, a 900-pixel-tall frame on a 700-pixel free area is cut to 700 and moved so that
    // its bottom lies inside the area. resize takes the client size, so the decoration is
    // subtracted first.
    frame.setSize(frame.size().boundedTo(free.size()));
    frame.moveLeft(std::clamp(frame.left(), free.left(), free.right() - frame.width() + 1));
    frame.moveTop(std::clamp(frame.top(), free.top(), free.bottom() - frame.height() + 1));
    const QSize decoration = frameGeometry().size() - size();
    resize(frame.size() - decoration);
    move(frame.topLeft());
  }
  QWidget::showEvent(event);
}

void TLogForm::closeEvent(QCloseEvent* event) {
  event->accept();
  QWidget::closeEvent(event);
  emit Hidden();
}

}  // namespace korvane
