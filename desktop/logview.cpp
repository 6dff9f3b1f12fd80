/*
 * Builds the log widget: a filter edit, the list of lines, and a paused bar below them. AddLine
 * trims the list, appends the line hidden or shown by the filter, and scrolls to the end only
 * while following. The scroll bar's value tells whether the user is at the end, which switches
 * following and the paused bar. adding_ marks scroll changes the widget makes itself so they are
 * not taken as the user's. The copy shortcut and the context menu copy the selected visible lines,
 * and the menu can also request the rule of the line under the cursor.
 */
#include "logview.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QVBoxLayout>
#include <algorithm>

namespace korvane {

TLogView::TLogView(QWidget* parent)
    : QWidget(parent),
      list_(new QListWidget(this)),
      filter_(new QLineEdit(this)),
      pausedBar_(new QWidget(this)),
      pausedLabel_(new QLabel(pausedBar_)),
      followButton_(new QPushButton(QStringLiteral("&Follow"), pausedBar_)) {
  list_->setObjectName(QStringLiteral("LogListBox"));
  list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list_->setUniformItemSizes(true);
  list_->setContextMenuPolicy(Qt::CustomContextMenu);
  filter_->setObjectName(QStringLiteral("LogFilterEdit"));
  filter_->setPlaceholderText(QStringLiteral("Filter the log"));
  filter_->setClearButtonEnabled(true);
  pausedBar_->setObjectName(QStringLiteral("LogPausedBar"));
  pausedLabel_->setObjectName(QStringLiteral("LogPausedLabel"));
  pausedLabel_->setText(QStringLiteral("Paused: new lines are added below while you read above."));
  followButton_->setObjectName(QStringLiteral("LogFollowButton"));

  auto* barLayout = new QHBoxLayout(pausedBar_);
  barLayout->setContentsMargins(0, 0, 0, 0);
  barLayout->addWidget(pausedLabel_, 1);
  barLayout->addWidget(followButton_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  layout->addWidget(filter_);
  layout->addWidget(list_, 1);
  layout->addWidget(pausedBar_);
  pausedBar_->hide();

  connect(list_->verticalScrollBar(), &QScrollBar::valueChanged, this, &TLogView::Scrolled);
  connect(followButton_, &QPushButton::clicked, this, &TLogView::Follow);
  connect(filter_, &QLineEdit::textChanged, this, &TLogView::SetFilter);
  connect(list_, &QListWidget::customContextMenuRequested, this, &TLogView::ContextMenu);
  connect(list_, &QListWidget::itemDoubleClicked, this,
          [this](const QListWidgetItem* item) { emit LineDoubleClicked(item->text()); });
  auto* copy = new QShortcut(QKeySequence::Copy, list_);
  // With WidgetShortcut the copy key acts only while the list has focus, not in the filter edit.
  copy->setContext(Qt::WidgetShortcut);
  connect(copy, &QShortcut::activated, this, &TLogView::CopySelection);
}

void TLogView::AddLine(const QString& line) {
  adding_ = true;
  QScrollBar& scroll = *list_->verticalScrollBar();
  if (list_->count() > kLogListLimit) {
    // Lines leave at the top: a reader above keeps his place among the lines that stay.
    int removedShown = 0;
    for (int i = 0; i < kLogListTrim; ++i) {
      QListWidgetItem* oldest = list_->takeItem(0);
      // Only shown lines count. If the value was 300 and 120 of the removed lines were shown, the
      // value becomes 180.
      removedShown += oldest->isHidden() ? 0 : 1;
      delete oldest;
    }
    if (!following_) {
      scroll.setValue(std::max(0, scroll.value() - removedShown));
    }
  }
  auto* item = new QListWidgetItem(line, list_);
  // A line that does not match the filter is added hidden, so a later filter change can still show
  // it.
  item->setHidden(!Matches(line));
  if (following_) {
    list_->scrollToBottom();
  }
  adding_ = false;
}

void TLogView::Scrolled(int value) {
  if (adding_) {
    return;
  }
  // Any scroll not made while adding or filtering decides following: at the maximum the view
  // follows, anywhere above it pauses and shows the bar.
  ShowFollowing(value >= list_->verticalScrollBar()->maximum());
}

void TLogView::ShowFollowing(bool following) {
  following_ = following;
  pausedBar_->setVisible(!following);
}

void TLogView::Follow() {
  list_->scrollToBottom();
  ShowFollowing(true);
}

bool TLogView::Matches(const QString& line) const {
  return filterText_.isEmpty() || line.contains(filterText_, Qt::CaseInsensitive);
}

void TLogView::SetFilter(const QString& text) {
  filterText_ = text.trimmed();
  // Only the trimmed text is matched, while the edit keeps what was typed. The comparison avoids
  // setting the same text again, which would call SetFilter through textChanged.
  if (filter_->text() != text) {
    filter_->setText(text);
  }
  // Hiding and showing lines changes the scroll range, and adding_ keeps those changes from
  // switching following off.
  adding_ = true;
  for (int i = 0; i < list_->count(); ++i) {
    QListWidgetItem* item = list_->item(i);
    item->setHidden(!Matches(item->text()));
  }
  adding_ = false;
  if (following_) {
    list_->scrollToBottom();
  }
}

QString TLogView::SelectedText() const {
  QStringList lines;
  for (int i = 0; i < list_->count(); ++i) {
    const QListWidgetItem* item = list_->item(i);
    // Hidden lines are left out even when selected, so a copy holds only what the filter shows.
    if (item->isSelected() && !item->isHidden()) {
      lines << item->text();
    }
  }
  return lines.join(QLatin1Char('\n'));
}

void TLogView::CopySelection() const {
  const QString text = SelectedText();
  if (!text.isEmpty()) {
    QApplication::clipboard()->setText(text);
  }
}

void TLogView::ContextMenu(const QPoint& at) {
  QListWidgetItem* under = list_->itemAt(at);
  QMenu menu(this);
  QAction* copy = menu.addAction(QStringLiteral("&Copy"), this, &TLogView::CopySelection);
  copy->setShortcut(QKeySequence::Copy);
  copy->setEnabled(!list_->selectedItems().isEmpty());
  menu.addAction(QStringLiteral("Select &All"), list_, &QListWidget::selectAll);
  QAction* rule = menu.addAction(QStringLiteral("Go to &Rule"));
  rule->setEnabled(under != nullptr);
  // The text is captured by value for the lambda. With no item under the point the action is
  // disabled and the text is empty.
  const QString line = under != nullptr ? under->text() : QString();
  connect(rule, &QAction::triggered, this, [this, line] { emit RuleRequested(line); });
  // exec blocks until the menu closes; the menu and its actions are destroyed on return, and the
  // connection goes with them.
  menu.exec(list_->viewport()->mapToGlobal(at));
}

}  // namespace korvane
