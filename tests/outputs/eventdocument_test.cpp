/*
 * Tests the JSON event document and the topic built from a rule event record: every field and its
 * escaping, the time given as a UTC instant whatever the local zone, and the name of the event's
 * source. InZone switches TZ for the length of a test and restores it afterwards. SensorEvent
 * builds a fixed sensor-trap record that each test alters as it needs. One test runs python3 on
 * the document, to prove that the JSON loads even from invalid bytes.
 */
#include "eventdocument.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <memory>

#include "childprocess.h"
#include "datetime.h"
#include "ruledata.h"

namespace korvane {
namespace {

// Runs the test in a fixed time zone, so that local times read the same everywhere.
class InZone {
 public:
  // Whether TZ was set, and its old value, are saved so the destructor can restore them exactly.
  // tzset makes the C library read the new zone.
  explicit InZone(const char* zone) {
    const char* old = getenv("TZ");
    had_ = old != nullptr;
    old_ = had_ ? old : "";
    setenv("TZ", zone, 1);
    tzset();
  }
  // Unsetting differs from setting an empty TZ, so a zone that was absent is removed again. tzset
  // makes later tests see the original zone.
  ~InZone() {
    had_ ? setenv("TZ", old_.c_str(), 1) : unsetenv("TZ");
    tzset();
  }

 private:
  bool had_ = false;
  std::string old_;
};

// Each call gives a fresh record, so a test may change one without affecting another.
std::unique_ptr<TRuleData> SensorEvent() {
  auto made = std::make_unique<TRuleData>(esTrap, ekSensorTrap);
  TRuleData& event = *made;
  // 2026-12-15 18:25:18.250 UTC, as the local date-time the records carry.
  event.Time = ToDateTime(std::chrono::sys_days{std::chrono::year{2026} / 12 / 15} +
                          std::chrono::hours(18) + std::chrono::minutes(25) +
                          std::chrono::seconds(18) + std::chrono::milliseconds(250));
  event.RuleName = "Server room too hot";
  event.DeviceName = "Rack 1/A";
  event.IP = "127.0.0.2";
  event.MAC = "00:0A:59:00:00:01";
  event.SensorName = "Temp #1";
  event.State = "alarm";
  event.Value = "41.5";
  event.Unit = "C";
  // The quotes and newline show the escaping in the expected document.
  event.Message = "Too hot: \"41.5\"\n";
  return made;
}

TEST(EventDocument, CarriesEveryFieldOfTheEvent) {
  InZone utc("UTC");
  EXPECT_EQ(EventDocument(7, *SensorEvent()),
            "{\"type\":\"event\",\"time\":\"2026-12-15T18:25:18.250Z\","
            "\"rule\":{\"id\":7,\"name\":\"Server room too hot\"},"
            "\"device\":{\"name\":\"Rack 1/A\",\"address\":\"127.0.0.2\","
            "\"mac\":\"00:0A:59:00:00:01\"},"
            "\"source\":\"Temp #1\",\"sourceType\":\"trap\",\"kind\":\"sensor\","
            "\"state\":\"alarm\",\"value\":\"41.5\",\"unit\":\"C\","
            "\"message\":\"Too hot: \\\"41.5\\\"\\n\"}");
  // The slash and the '#' in the names become '_': "Rack 1/A" gives "Rack 1_A" and "Temp #1" gives
  // "Temp _1".
  EXPECT_EQ(EventTopic("korvane/host", *SensorEvent()), "korvane/host/events/Rack 1_A/Temp _1");
}

// Records carry local date-times; documents carry the instant, the same in every zone.
TEST(EventDocument, TimesAreTheInstantInUtc) {
  // UTC, central European and US eastern zones, in POSIX TZ form. In December the last two are at
  // +1 and -5 hours. The conversion to local time in SensorEvent and back in EventDocument both
  // run under the same zone.
  for (const char* zone : {"UTC", "CET-1CEST,M3.5.0,M10.5.0/3", "EST5EDT,M3.2.0,M11.1.0"}) {
    InZone local(zone);
    const std::string document = EventDocument(7, *SensorEvent());
    EXPECT_NE(document.find("\"time\":\"2026-12-15T18:25:18.250Z\""), std::string::npos)
        << zone << ": " << document;
  }
}

TEST(EventDocument, OutsideTextAlwaysMakesValidJsonAndTopics) {
  const auto made = SensorEvent();
  TRuleData& event = *made;
  // A control byte, an invalid 0xFF byte and a lone 0xC3 lead byte. The explicit length of 8 keeps
  // the string exact.
  event.SensorName = std::string("in\x01put\xFF\xC3", 8);
  event.DeviceName = "";
  event.Value = std::string("\x7F\"\\\t", 4);
  const std::string document = EventDocument(1, event);
  const auto check = testing::RunToEnd(
      {"/usr/bin/python3", "-c",
       "import json, sys; d = json.loads(sys.argv[1]); print(repr(d['source']), repr(d['value']))",
       document});
  EXPECT_EQ(check.ExitCode, 0) << document << check.Err;
  // Python shows the control byte as \x01. Each invalid byte has become U+FFFD (EF BF BD), which
  // gives two replacements.
  EXPECT_EQ(check.Out, "'in\\x01put\xEF\xBF\xBD\xEF\xBF\xBD' '\\x7f\"\\\\\\t'\n") << document;
  // With an empty device name the topic uses the IP. Each control or invalid byte becomes '_', so
  // "in\x01put\xFF\xC3" gives "in_put__".
  EXPECT_EQ(EventTopic("p", event), "p/events/127.0.0.2/in_put__");
}

TEST(EventDocument, SourcesAreNamedByWhatTheEventIsAbout) {
  struct Case {
    int32_t source;
    int32_t kind;
    std::string sensor;
    std::string name;
  };
  // Cold starts, device watchdogs and service starts take a fixed name. The device watchdog row
  // shows that its sensor name "Temp" is ignored.
  const std::vector<Case> cases = {
      {esTrap, ekSensorTrap, "Temp", "Temp"},
      {esTrap, ekBinaryTrap, "Door", "Door"},
      {esTrap, ekColdStart, "", "device"},
      {esDeviceWatchdog, ekOther, "Temp", "device"},
      {esValueWatchdog, ekOther, "Humidity", "Humidity"},
      {esServiceStart, ekOther, "", "service"},
  };
  for (const Case& row : cases) {
    TRuleData event(row.source, row.kind);
    event.SensorName = row.sensor;
    EXPECT_EQ(EventSourceName(event), row.name) << row.source << "/" << row.kind;
  }
}

}  // namespace
}  // namespace korvane
