// The right-click menu of the editors' text fields that lists the text macros and inserts
// the chosen one at the caret of the field it was opened on.
#pragma once

#include <QMenu>
#include <QPointer>

class QLineEdit;
class QPlainTextEdit;

namespace korvane {

// Item i is the macro at table index i (its data holds i). GUI thread only.
class TMacroMenu : public QMenu {
  Q_OBJECT

 public:
  // `owner` owns the menu; the fields attached must be its children.
  explicit TMacroMenu(QWidget* owner);

  // A right click on `field` opens this menu in place of the field's own.
  void AttachTo(QLineEdit* field);
  void AttachTo(QPlainTextEdit* field);

  // The field the menu was last opened on, or null.
  QWidget* Target() const { return target_; }

 private:
  void OpenFor(QWidget* field, const QPoint& position);
  void InsertMacro(int index);

  QPointer<QWidget> target_;
};

}  // namespace korvane
