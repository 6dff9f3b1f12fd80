// The macro menu of a text field: the sixteen macros in table order, inserted on a click.
#include "macromenu.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>

#include <gtest/gtest.h>

#include "macros.h"

namespace korvane::testing {
namespace {

TEST(MacroMenu, OffersEveryMacroInTableOrderAndInsertsTheChosenOne) {
  QLineEdit field;
  QStringList inserted;
  QMenu* menu = CreateMacroMenu(&field, [&](const QString& macro) { inserted << macro; });

  ASSERT_EQ(menu->parent(), &field);
  EXPECT_EQ(field.contextMenuPolicy(), Qt::CustomContextMenu);
  const QList<QAction*> items = menu->actions();
  ASSERT_EQ(items.size(), 16);
  for (int index = 0; index < items.size(); ++index) {
    EXPECT_EQ(items[index]->text().toStdString(), MacroName(index)) << index;
    EXPECT_EQ(items[index]->data().toInt(), index);
  }
  items[15]->trigger();
  items[0]->trigger();
  EXPECT_EQ(inserted, (QStringList{"%DEVICE_LINE%", "%RULENAME%"}));
}

}  // namespace
}  // namespace korvane::testing
