#include "macromenu.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextCursor>

#include "macros.h"

namespace korvane {

TMacroMenu::TMacroMenu(QWidget* owner) : QMenu(owner) {
  setObjectName(QStringLiteral("MacroMenu"));
  for (int index = 0; index < kMacroCount; ++index) {
    QAction* item = addAction(QString::fromStdString(MacroName(index)));
    item->setData(index);
    connect(item, &QAction::triggered, this, [this, index] { InsertMacro(index); });
  }
}

void TMacroMenu::AttachTo(QLineEdit* field) {
  field->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(field, &QWidget::customContextMenuRequested, this,
          [this, field](const QPoint& position) { OpenFor(field, position); });
}

void TMacroMenu::AttachTo(QPlainTextEdit* field) {
  field->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(field, &QWidget::customContextMenuRequested, this,
          [this, field](const QPoint& position) { OpenFor(field, position); });
}

void TMacroMenu::OpenFor(QWidget* field, const QPoint& position) {
  target_ = field;
  popup(field->mapToGlobal(position));
}

// The name goes in at the caret and the caret right behind it; a selection is kept as text
// and only deselected.
void TMacroMenu::InsertMacro(int index) {
  const QString name = QString::fromStdString(MacroName(index));
  if (auto* line = qobject_cast<QLineEdit*>(target_)) {
    line->setCursorPosition(line->cursorPosition());  // drops the selection, keeps the caret
    line->insert(name);
    line->setFocus();
  } else if (auto* memo = qobject_cast<QPlainTextEdit*>(target_)) {
    QTextCursor cursor = memo->textCursor();
    cursor.clearSelection();
    cursor.insertText(name);
    memo->setTextCursor(cursor);
    memo->setFocus();
  }
}

}  // namespace korvane
