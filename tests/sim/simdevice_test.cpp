// The simulated device's documents, setup handling and configuration file.
#include <gtest/gtest.h>

#include "base64.h"
#include "simconfig.h"
#include "simdevice.h"

namespace korvane::test {
namespace {

using sim::TSimDevice;

// The setup documents address the three outputs by IDs 151 to 153, and 154 is unknown. Of the
// three, only Siren changes through setup. The Door input is in alarm at value 1, and sensor 215
// starts at 20.0 with limits 10.0 and 30.0 and no calibration.
sim::TSimDeviceConfig Box() {
  sim::TSimDeviceConfig c;
  c.Name = "Box";
  c.Mac = "00:0a:59:00:00:01";
  c.Address = "127.0.0.2";
  c.Inputs = {{"Door", 0, 1}};
  c.Outputs = {{"Siren", 0, 0, 0, "0"}, {"Fan", 0, 1, 0, "1"}, {"Timer", 0, 2, 1, "0"}};
  c.Sensors = {{"215", "Temp", 20.0, "C", 10.0, 30.0, 0.0}};
  return c;
}

TEST(SimDeviceTest, SetupDocuments) {
  struct TCase {
    const char* Document;
    const char* Refusal;  // "" when applied
    int Siren, Fan, Timer;
    double Min, Calibration;
    const char* InputName;
  } cases[] = {
      {"<Root><BinaryOutSet><Entry><Idx>1</Idx><ID>151</ID><Value>1</Value></Entry>"
       "</BinaryOutSet></Root>",
       "", 1, 0, 0, 10.0, 0.0, "Door"},
      // Locally driven outputs keep their value; that is no refusal.
      {"<Root><BinaryOutSet><Entry><ID>152</ID><Value>1</Value></Entry><Entry><ID>153</ID>"
       "<Value>1</Value></Entry></BinaryOutSet></Root>",
       "", 0, 0, 0, 10.0, 0.0, "Door"},
      {"<Root><BinaryOutSet><Entry><Idx>2</Idx><ID>151</ID><Value>1</Value></Entry>"
       "</BinaryOutSet></Root>",
       "Idx does not match ID", 0, 0, 0, 10.0, 0.0, "Door"},
      {"<Root><BinaryOutSet><Entry><ID>154</ID><Value>1</Value></Entry></BinaryOutSet></Root>",
       "unknown ID", 0, 0, 0, 10.0, 0.0, "Door"},
      // All or nothing: the valid first entry is not applied either.
      {"<Root><BinaryOutSet><Entry><ID>151</ID><Value>1</Value></Entry><Entry><ID>151</ID>"
       "<Value>7</Value></Entry></BinaryOutSet></Root>",
       "invalid output value", 0, 0, 0, 10.0, 0.0, "Door"},
      {"<Root><SenSet><Entry><ID>215</ID><Min>-5.5</Min><Max>40.0</Max><Calib>0.5</Calib>"
       "</Entry></SenSet></Root>",
       "", 0, 0, 0, -5.5, 0.5, "Door"},
      {"<Root><SenSet><Entry><ID>215</ID><Min>50.0</Min><Max>40.0</Max></Entry></SenSet>"
       "</Root>",
       "invalid limits", 0, 0, 0, 10.0, 0.0, "Door"},
      {"<Root><SenSet><Entry><ID>999</ID><Name>x</Name></Entry></SenSet></Root>",
       "unknown sensor ID 999", 0, 0, 0, 10.0, 0.0, "Door"},
      {"<Root><BinaryInSet><Entry><Idx>1</Idx><ID>1</ID><Name>Gate</Name></Entry>"
       "</BinaryInSet></Root>",
       "", 0, 0, 0, 10.0, 0.0, "Gate"},
      {"no xml", "not XML", 0, 0, 0, 10.0, 0.0, "Door"},
  };
  // Each case uses a new device, so no document sees another's changes. Checking every field after
  // a refusal shows that a refused document changes nothing.
  for (const TCase& c : cases) {
    TSimDevice device(Box());
    EXPECT_EQ(device.ApplySetup(c.Document), c.Refusal) << c.Document;
    const auto& config = device.Config();
    EXPECT_EQ(config.Outputs[0].Value, c.Siren) << c.Document;
    EXPECT_EQ(config.Outputs[1].Value, c.Fan) << c.Document;
    EXPECT_EQ(config.Outputs[2].Value, c.Timer) << c.Document;
    EXPECT_EQ(config.Sensors[0].Min, c.Min) << c.Document;
    EXPECT_EQ(config.Sensors[0].Calibration, c.Calibration) << c.Document;
    EXPECT_EQ(config.Inputs[0].Name, c.InputName) << c.Document;
  }
}

TEST(SimDeviceTest, SensorStatesAndTraps) {
  TSimDevice device(Box());
  // A trap comes back only when the sensor's state changes. 25.0 stays in range, 31.0 goes above
  // 30.0 into alarm and is kept as 310 tenths, 35.0 stays in alarm, and 20.0 goes back to normal.
  EXPECT_FALSE(device.SetSensor(0, 25.0)) << "still in range: nothing to report";
  auto trap = device.SetSensor(0, 31.0);
  ASSERT_TRUE(trap);
  EXPECT_EQ(trap->Kind, sim::TTrapEvent::Sensor);
  EXPECT_EQ(device.SensorTenths(0), 310);
  EXPECT_FALSE(device.SetSensor(0, 35.0)) << "still in alarm";
  EXPECT_TRUE(device.SetSensor(0, 20.0));
  // -999.9 moves the sensor from normal to alarm and is shown as state 3 in the values document.
  EXPECT_TRUE(device.SetSensor(0, -999.9)) << "a disconnected sensor is in alarm";
  EXPECT_EQ(device.SensorValueText(0), "-999.9");
  EXPECT_NE(device.ValuesDocument().find("<State>3</State>"), std::string::npos);
  // An input trap comes only on a change, so setting the same value twice gives false the second
  // time. Value 1 is Door's alarm value.
  EXPECT_TRUE(device.SetInput(0, 1));
  EXPECT_FALSE(device.SetInput(0, 1));
  EXPECT_TRUE(device.InputAlarm(0));
}

TEST(SimDeviceTest, Credentials) {
  auto config = Box();
  config.User = "admin";
  config.Password = "secret";
  TSimDevice device(config);
  // Only the Basic scheme with user and password joined by a colon and base64-encoded is accepted.
  // A wrong password, an empty header or another scheme is refused.
  EXPECT_TRUE(device.Authorized("Basic " + velmarapi::Base64Encode("admin:secret")));
  EXPECT_FALSE(device.Authorized("Basic " + velmarapi::Base64Encode("admin:wrong")));
  EXPECT_FALSE(device.Authorized(""));
  EXPECT_FALSE(device.Authorized("Bearer x"));
  // RefuseCredentials refuses even the right credentials. A device without a user accepts a
  // request that has no header at all.
  device.RefuseCredentials = true;
  EXPECT_FALSE(device.Authorized("Basic " + velmarapi::Base64Encode("admin:secret")));
  TSimDevice open(Box());
  EXPECT_TRUE(open.Authorized(""));
}

TEST(SimConfigTest, ParsesAndNamesBadLines) {
  std::vector<sim::TSimDeviceConfig> devices;
  std::string error;
  // Lines starting with # are skipped, and each [device] begins a new device. The second device
  // gives only the two required keys.
  ASSERT_TRUE(sim::ParseSimConfig(
      "# two boxes\n[device]\nmodel = 70\nname = Cellar\nmac = 00:0a:59:00:00:07\n"
      "address = 127.0.0.7\nport = 8080\nuser = admin\npassword = secret\n"
      "input = Door, 1, 0\noutput = Pump, 1, 2, 0, 3\nsensor = 301, Water, 1.5, cm, 0, 5\n"
      "[device]\nmac = 00:0a:59:00:00:08\naddress = 127.0.0.8\n",
      devices, error))
      << error;
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices[0].Model, 70);
  EXPECT_EQ(devices[0].Port, 8080);
  EXPECT_EQ(devices[0].Inputs[0].AlarmValue, 0);
  EXPECT_EQ(devices[0].Outputs[0].LocalCondition, "3");
  EXPECT_EQ(devices[0].Sensors[0].Value, 1.5);
  struct TCase {
    const char* Text;
    const char* Error;
  } cases[] = {
      {"model = 3\n", "line 1: model = 3"},
      {"[device]\nmac = a\naddress = 127.0.0.2\nsensor = 1, x\n", "line 4: sensor = 1, x"},
      {"[device]\ncolour = red\n", "line 2: colour = red"},
      {"[device]\nmac = a\naddress = 10.0.0.2\n", "device 1: needs a loopback address and a MAC"},
  };
  for (const TCase& c : cases) {
    EXPECT_FALSE(sim::ParseSimConfig(c.Text, devices, error)) << c.Text;
    EXPECT_EQ(error, c.Error);
  }
  // Generated addresses carry into the third octet once the last one passes 255, as the 299th
  // device shows.
  EXPECT_EQ(sim::GenerateDevices(300)[298].Address, "127.0.1.44");
}

}  // namespace
}  // namespace korvane::test
