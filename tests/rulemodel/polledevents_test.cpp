// A box's values as the traps it would send: the state each sensor and input reports, with the
// model whose sensors count from 1, and none for the models whose values mean something else.
#include <gtest/gtest.h>

#include "polledevents.h"
#include "velmarapi.h"

namespace korvane {
namespace {

velmarapi::TValues Box(const std::string& model) {
  velmarapi::TValues values;
  values.ModelCode = model;
  values.Name = "Rack";
  values.Mac = "00:0a:59:00:00:07";
  values.Sensors = {{"215", "Temperature", "21.5", "C", "", "", ""},
                    {"216", "Humidity", "-999.9", "%", "", "", ""}};
  values.Inputs = {{"Door", "1", "1"}, {"Smoke", "0", "0"}};
  return values;
}

TEST(PolledEvents, SensorsAndInputsReadAsTheirTrapsWouldSay) {
  struct Case {
    const char* model;
    const char* temperatureState;  // as the values document says
    const char* humidityState;
    const char* temperature;  // as the trap would say
    const char* humidity;
  };
  for (const Case& c :
       {Case{"24", "0", "3", "normal", "alarm"}, Case{"24", "2", "3", "alarm", "alarm"},
        Case{"70", "1", "0", "normal", "alarm"}, Case{"70", "0", "1", "alarm", "normal"}}) {
    velmarapi::TValues values = Box(c.model);
    values.Sensors[0].State = c.temperatureState;
    values.Sensors[1].State = c.humidityState;
    const auto events = PolledEvents("127.0.0.7", values);
    ASSERT_EQ(events.size(), 4u) << c.model;
    EXPECT_EQ(events[0]->State, c.temperature) << c.model << " " << c.temperatureState;
    EXPECT_EQ(events[1]->State, c.humidity) << c.model << " " << c.humidityState;
    EXPECT_EQ(events[0]->Kind, ekSensorTrap);
    EXPECT_EQ(events[0]->Value, "21.5");
    EXPECT_EQ(events[0]->Unit, "C");
    EXPECT_EQ(events[2]->Kind, ekBinaryTrap);
    EXPECT_EQ(events[2]->SensorName, "Door");
    EXPECT_EQ(events[2]->Value, "on");
    EXPECT_EQ(events[2]->State, "alarm");
    EXPECT_EQ(events[3]->Value, "off");
    EXPECT_EQ(events[3]->State, "normal");
    for (const auto& event : events) {
      EXPECT_EQ(event->Source, esTrap);
      EXPECT_TRUE(event->ByPoll);
      EXPECT_EQ(event->IP, "127.0.0.7");
      EXPECT_EQ(event->MAC, "00:0a:59:00:00:07");
      EXPECT_EQ(event->DeviceName, "Rack");
    }
  }
  EXPECT_TRUE(PolledEvents("127.0.0.7", Box("33")).empty());
  EXPECT_TRUE(PolledEvents("127.0.0.7", Box("52")).empty());
}

}  // namespace
}  // namespace korvane
