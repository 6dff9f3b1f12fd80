/*
 * Builds a field's macro context menu from the macro table and hands each chosen name to the
 * caller's insert callback.
 */
#include "macromenu.h"

#include <QMenu>
#include <QWidget>

#include "macros.h"

namespace korvane {
QMenu* CreateMacroMenu(QWidget* field, std::function<void(const QString& macro)> insert) {
  auto* menu = new QMenu(field);  // owned by the field
  menu->setObjectName(QStringLiteral("MacroMenu"));
  for (int index = 0; index < kMacroCount; ++index) {
    const QString name = QString::fromStdString(MacroName(index));
    QAction* item = menu->addAction(name);
    item->setData(index);
    // The lambda captures the name by value, so each item inserts its own macro's name.
    QObject::connect(item, &QAction::triggered, menu, [insert, name] { insert(name); });
  }
  field->setContextMenuPolicy(Qt::CustomContextMenu);
  // The menu is the connection's context object, so the right-click link ends when the menu is
  // deleted.
  QObject::connect(field, &QWidget::customContextMenuRequested, menu,
                   [menu, field](const QPoint& at) { menu->popup(field->mapToGlobal(at)); });
  return menu;
}

}  // namespace korvane
