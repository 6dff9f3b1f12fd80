// How an event record reads in the list and in the details, without a window.
#include "eventtext.h"

#include <QRegularExpression>
#include <string>

#include <gtest/gtest.h>

#include "eventdetails.h"
#include "ruledata.h"

namespace korvane {
namespace {

// Fills `event` as a sensor trap with every field set.
void SensorEvent(TRuleData& event) {
  // Every field that the row and the details read is set here, so each case below changes only the
  // one field it is about.
  event.Kind = ekSensorTrap;
  event.RuleName = "Hot";
  event.SensorName = "Temperature";
  event.DeviceName = "Rack A";
  event.MAC = "00:0a:59:00:00:01";
  event.IP = "127.0.0.2";
  event.Value = "31.5";
  event.State = "alarm";
}

// The pieces of a row as "text" for plain and "[text]" for bold ones, after the time.
std::string Marked(const TRuleData& event) {
  std::string marked;
  // Bold pieces are wrapped in brackets, so one string shows both the text and its weight; for
  // example the rule reads "[Hot]".
  for (const TRowPiece& piece : EventRowPieces(event)) {
    const std::string text = piece.Text.toStdString();
    marked += piece.Bold ? "[" + text + "]" : text;
  }
  // Cutting at ": Rule:" drops the leading time, so the expectations do not depend on the clock. A
  // row without that text makes find return npos, and substr then throws std::out_of_range, which
  // fails the test.
  return marked.substr(marked.find(": Rule:"));
}

TEST(EventRow, RuleAndSourceAreBoldAndThePopupTextReplacesTheRest) {
  TRuleData plain(0, 0);
  SensorEvent(plain);
  EXPECT_EQ(Marked(plain),
            ": Rule: [Hot]; Source: [Temperature] = 31.5; Status: alarm; Device: Rack A");

  TRuleData withText(0, 0);
  SensorEvent(withText);
  withText.Message = "Server room too hot";
  // With a pop-up text the row keeps the bold rule, but the text takes the place of the source,
  // value, status and device.
  EXPECT_EQ(Marked(withText), ": Rule: [Hot]; Server room too hot");

  TRuleData coldStart(0, ekColdStart);
  coldStart.RuleName = "Power up";
  coldStart.IP = "127.0.0.2";
  coldStart.Value = "start";
  coldStart.State = "alarm";
  // A cold start has no sensor name, and its bold source is the IP address.
  EXPECT_EQ(Marked(coldStart), ": Rule: [Power up]; Source: [127.0.0.2] = start; Status: alarm");
}

TEST(EventRow, TimeIsTheRecordsLocalWallClockTime) {
  TRuleData event(0, 0);
  SensorEvent(event);
  // Time counts days as a double: 46006 whole days plus (13*3600 + 5*60 + 9) / 86400 = 47109 /
  // 86400 ≈ 0.5452 of a day.
  event.Time = 46006.0 + (13 * 3600 + 5 * 60 + 9) / 86400.0;  // 13:05:09 local
  const QString row = EventRowText(event);
  // The pattern accepts either the 24-hour "13:05:09" or the 12-hour "1:05:09" at the start of the
  // row.
  EXPECT_TRUE(row.contains(QRegularExpression(QStringLiteral("^13:05:09|^1:05:09"))))
      << row.toStdString();
  // The date-and-time text must end with exactly the time text, so both use the same time format.
  EXPECT_TRUE(EventDateTimeText(event.Time).endsWith(EventTimeText(event.Time)));
}

TEST(EventDetails, ShowWhatTheEventCarries) {
  struct Case {
    const char* what;
    void (*change)(TRuleData&);
    const char* device;
    const char* source;
    const char* value;
    bool alarm;
  };
  // The device is the name followed by the MAC in angle brackets, or the name alone without a MAC.
  // An empty or unused field shows "-". Only the exact lower-case "alarm" sets Alarm, and a cold
  // start shows "-" for device and source even though both are set.
  const Case cases[] = {
      {"sensor", [](TRuleData&) {}, "Rack A <00:0a:59:00:00:01>", "Temperature", "31.5", true},
      {"no MAC", [](TRuleData& e) { e.MAC.clear(); }, "Rack A", "Temperature", "31.5", true},
      {"capital Alarm", [](TRuleData& e) { e.State = "Alarm"; }, "Rack A <00:0a:59:00:00:01>",
       "Temperature", "31.5", false},
      {"normal", [](TRuleData& e) { e.State = "normal"; }, "Rack A <00:0a:59:00:00:01>",
       "Temperature", "31.5", false},
      {"cold start", [](TRuleData& e) { e.Kind = ekColdStart; }, "-", "-", "31.5", true},
      {"empty fields",
       [](TRuleData& e) {
         e.DeviceName.clear();
         e.MAC.clear();
         e.SensorName.clear();
         e.Value.clear();
       },
       "-", "-", "-", true},
      {"UTF-8 names", [](TRuleData& e) { e.SensorName = "Teplota místnosti"; },
       "Rack A <00:0a:59:00:00:01>", "Teplota místnosti", "31.5", true},
  };
  for (const Case& c : cases) {
    TRuleData event(0, 0);
    SensorEvent(event);
    c.change(event);
    const TEventDetails details = TEventDetails::Of(&event);
    EXPECT_EQ(details.Device.toStdString(), c.device) << c.what;
    EXPECT_EQ(details.SourceName.toStdString(), c.source) << c.what;
    EXPECT_EQ(details.Value.toStdString(), c.value) << c.what;
    EXPECT_EQ(details.Alarm, c.alarm) << c.what;
    // No case changes the rule or the IP, so these two hold for every case.
    EXPECT_EQ(details.RuleName, "Hot") << c.what;
    EXPECT_EQ(details.Address, "127.0.0.2") << c.what;
  }

  // Without an event, every text field is "-" and Alarm is false.
  const TEventDetails none = TEventDetails::Of(nullptr);
  for (const QString& text : {none.RuleName, none.Time, none.Device, none.Address, none.SourceName,
                              none.Value, none.Status}) {
    EXPECT_EQ(text, "-");
  }
  EXPECT_FALSE(none.Alarm);
}

}  // namespace
}  // namespace korvane
