// The global settings table: every key reaches a member of its own, whatever its letter case,
// and numbers are refused when they are not whole numbers.
#include <cctype>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "global.h"
#include "globalfield.h"
#include "itembytes.h"

namespace korvane {
namespace {

// A value of the field's kind that no other field gets.
std::string DistinctValue(const TGlobalField& field, int index) {
  return field.IsNumber() ? std::to_string(1000 + index) : "text-" + std::to_string(index);
}

TEST(GlobalField, EveryKeySetsAMemberOfItsOwnThatTravelsInTheRecord) {
  TGlobal global;
  int index = 0;
  for (const TGlobalField& field : TGlobalField::All()) {
    ASSERT_TRUE(field.Assign(global, DistinctValue(field, index++))) << field.Key;
  }
  const std::vector<uint8_t> bytes = global.Bytes();
  TGlobal received;
  ASSERT_EQ(received.ReadBinary(bytes.data(), static_cast<int>(bytes.size())),
            static_cast<int>(bytes.size()));
  index = 0;
  std::set<std::string> keys;
  for (const TGlobalField& field : TGlobalField::All()) {
    // Two keys on one member would leave the first key with the second key's value.
    EXPECT_EQ(field.Text(received), DistinctValue(field, index++)) << field.Key;
    std::string lower = field.Key;
    for (char& c : lower) {
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    EXPECT_TRUE(keys.insert(lower).second) << "duplicate key " << field.Key;
  }
}

TEST(GlobalField, KeysAreFoundInAnyCaseAndNumbersMustBeWhole) {
  ASSERT_NE(TGlobalField::Find("snmpport"), nullptr);
  EXPECT_STREQ(TGlobalField::Find("SNMPPORT")->Key, "SnmpPort");
  EXPECT_EQ(TGlobalField::Find("SnmpPorts"), nullptr);
  EXPECT_EQ(TGlobalField::Find(""), nullptr);
  EXPECT_TRUE(TGlobalField::Find("SmtpPass")->Secret);
  EXPECT_FALSE(TGlobalField::Find("SmtpUser")->Secret);

  const TGlobalField& port = *TGlobalField::Find("SnmpPort");
  TGlobal global;
  global.SnmpPort = 1162;
  for (const char* bad : {"", "12x", " 12", "99999999999", "1.5"}) {
    EXPECT_FALSE(port.Assign(global, bad)) << bad;
    EXPECT_EQ(global.SnmpPort, 1162) << "unchanged after " << bad;
  }
  EXPECT_TRUE(port.Assign(global, "-7"));
  EXPECT_EQ(port.Text(global), "-7");
  EXPECT_TRUE(TGlobalField::Find("RefAddr")->Assign(global, ""));
  EXPECT_EQ(global.RefAddr, "");
}

}  // namespace
}  // namespace korvane

namespace korvane {
namespace {

// A record of a program that knows only the settings before the web board's: read into the
// settings in force, it changes what it holds and leaves the web board's as they are.
TEST(GlobalField, AnOlderProgramsRecordLeavesTheNewerSettingsAsTheyAre) {
  TGlobal older;
  older.SnmpPort = 2000;
  older.WebAddress = "a";
  older.WebCertFile = "b";
  older.WebKeyFile = "c";
  std::vector<uint8_t> bytes = older.Bytes();
  const size_t appended = testing::ItemBytes().S("a").S("b").S("c").bytes.size();
  ASSERT_GT(bytes.size(), appended);
  bytes.resize(bytes.size() - appended);

  TGlobal inForce;
  inForce.WebAddress = "127.0.0.1:8443";
  inForce.WebKeyFile = "/etc/korvane/web.key";
  ASSERT_EQ(inForce.ReadBinary(bytes.data(), static_cast<int>(bytes.size())),
            static_cast<int>(bytes.size()));
  EXPECT_EQ(inForce.SnmpPort, 2000);
  EXPECT_EQ(inForce.WebAddress, "127.0.0.1:8443");
  EXPECT_EQ(inForce.WebCertFile, "");
  EXPECT_EQ(inForce.WebKeyFile, "/etc/korvane/web.key");

  // Followed by another record, the older one still ends where it did.
  bytes.push_back(1);
  bytes.push_back(0);
  EXPECT_EQ(inForce.ReadBinary(bytes.data(), static_cast<int>(bytes.size())),
            static_cast<int>(bytes.size()) - 2);
}

}  // namespace
}  // namespace korvane
