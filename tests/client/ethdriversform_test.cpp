// The address dialog's rows: adapters without an address or mask, or with 0.0.0.0, are left
// out; the others read "address  -  adapter".
#include "ethdriversform.h"

#include <QListWidget>

#include <gtest/gtest.h>

namespace korvane::testing {
namespace {

TEST(EthDriversForm, RowsOfAdaptersWithAnAddress) {
  const std::vector<TEthDriversForm::TAdapter> adapters = {
      {"eth0", "192.0.2.10", "255.255.255.0"},
      {"wlan0", "", "255.255.255.0"},
      {"usb0", "0.0.0.0", "255.0.0.0"},
      {"tun0", "198.51.100.7", ""},
      {"Docking station", "203.0.113.4", "255.255.0.0"},
  };
  EXPECT_EQ(TEthDriversForm::Lines(adapters),
            QStringList({"192.0.2.10  -  eth0", "203.0.113.4  -  Docking station"}));
}

TEST(EthDriversForm, ListsTheComputersAdapters) {
  TEthDriversForm form(nullptr);
  EXPECT_EQ(form.windowTitle(), "This Computer Ethernet Drivers");
  auto* list = form.findChild<QListWidget*>("ListBox");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->count(), TEthDriversForm::Lines(TEthDriversForm::ComputerAdapters()).size());
}

}  // namespace
}  // namespace korvane::testing
