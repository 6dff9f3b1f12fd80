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

// The periods of the service's polls of boxes are off (0) or a minute at least: a shorter one
// would poll a silent box every few seconds.
TEST(GlobalField, PollPeriodsAreOffOrAMinuteAtLeast) {
  for (const char* key : {"TrapSilence", "PollConfirmAge"}) {
    const TGlobalField& field = *TGlobalField::Find(key);
    std::string error;
    for (const char* good : {"0", "60", "86400"}) {
      EXPECT_TRUE(field.Check(good, error)) << key << "=" << good << ": " << error;
    }
    for (const char* bad : {"30", "-1", "1h"}) {
      EXPECT_FALSE(field.Check(bad, error)) << key << "=" << bad;
    }
  }
  EXPECT_EQ(TGlobal().TrapSilence, 0) << "no box is watched until someone says how long";
  EXPECT_EQ(TGlobal().PollConfirmAge, 300);
}

}  // namespace
}  // namespace korvane

namespace korvane {
namespace {

// A record of a program that knows only the settings before the web board's: read into the
// settings in force, it changes what it holds and leaves the web board's and the silence
// watch's as they are.
TEST(GlobalField, AnOlderProgramsRecordLeavesTheNewerSettingsAsTheyAre) {
  TGlobal older;
  older.SnmpPort = 2000;
  older.WebAddress = "a";
  older.WebCertFile = "b";
  older.WebKeyFile = "c";
  older.TrapSilence = 60;
  older.PollConfirmAge = 60;
  std::vector<uint8_t> bytes = older.Bytes();
  // The web board's fields, then the outputs' (empty here), were appended after TrapUsers.
  testing::ItemBytes appendedItems;
  appendedItems.S("a").S("b").S("c");
  for (int output = 0; output < 9; ++output) {
    appendedItems.S("");
  }
  appendedItems.I(60).I(60);  // then the silence watch's
  const size_t appended = appendedItems.bytes.size();
  ASSERT_GT(bytes.size(), appended);
  bytes.resize(bytes.size() - appended);

  TGlobal inForce;
  inForce.WebAddress = "127.0.0.1:8443";
  inForce.WebKeyFile = "/etc/korvane/web.key";
  inForce.TrapSilence = 3600;
  ASSERT_EQ(inForce.ReadBinary(bytes.data(), static_cast<int>(bytes.size())),
            static_cast<int>(bytes.size()));
  EXPECT_EQ(inForce.SnmpPort, 2000);
  EXPECT_EQ(inForce.WebAddress, "127.0.0.1:8443");
  EXPECT_EQ(inForce.WebCertFile, "");
  EXPECT_EQ(inForce.WebKeyFile, "/etc/korvane/web.key");
  EXPECT_EQ(inForce.TrapSilence, 3600);
  EXPECT_EQ(inForce.PollConfirmAge, 300);

  // Followed by another record, the older one still ends where it did.
  bytes.push_back(1);
  bytes.push_back(0);
  EXPECT_EQ(inForce.ReadBinary(bytes.data(), static_cast<int>(bytes.size())),
            static_cast<int>(bytes.size()) - 2);
}

}  // namespace
}  // namespace korvane
