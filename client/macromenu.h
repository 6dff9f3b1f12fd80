// The text macros offered on a text field's context menu: the editors attach one to each
// field whose text an action sends to people. GUI thread only.
#pragma once

#include <QString>
#include <functional>

class QMenu;
class QWidget;

namespace korvane {

// A new menu owned by `field` with the sixteen macros in table order (item i carries i as
// its data and MacroName(i) as its text), shown when `field` is right-clicked. Choosing an
// item calls `insert` with that macro's name.
QMenu* CreateMacroMenu(QWidget* field, std::function<void(const QString& macro)> insert);

}  // namespace korvane
