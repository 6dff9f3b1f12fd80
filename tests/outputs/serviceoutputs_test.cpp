// The service's outputs end to end: net-snmp's snmptrap sends traps to the real service,
// whose events and alarm changes reach a real Mosquitto broker, a webhook receiver and a
// Prometheus scrape, all on loopback.
#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "childprocess.h"
#include "eventually.h"
#include "httpreceiver.h"
#include "loopbacksocket.h"
#include "mosquittobroker.h"
#include "occurrences.h"
#include "scratchfolder.h"
#include "serviceprocess.h"
#include "snmptool.h"
#include "testsubscriber.h"

namespace korvane::testing {
namespace {

using namespace std::chrono_literals;

// Rule 1 "Hot": every sensor trap, a pop-up on alarm and on normal.
constexpr char kSensorRule[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><Rules><Rule><ID>1</ID><ConditionType>0"
    "</ConditionType><ActionType>0</ActionType><Name>Hot</Name><Condition><SensName>*"
    "</SensName></Condition><Action><PopupEnable>1</PopupEnable><AlarmPopupMsg>%SENSORNAME% "
    "%VALUE%</AlarmPopupMsg></Action></Rule></Rules>";

// A sensor trap of the box "Rack A" (MAC 00:0a:59:00:00:01) from 127.0.0.1.
std::string SensorTrap(const std::string& state, int tenths = 355) {
  // Each varbind is written as OID, type letter (s for string, i for integer) and value, as
  // snmptrap takes them; the reading goes out in tenths, so the default 355 appears in the event
  // as 35.5.
  const std::string e = "1.3.6.1.4.1.32473";
  return "'' " + e + ".1.2.0.2 " + e + ".1.1.1.0 s 'Rack A' " + e +
         ".1.1.2.0 s 00:0a:59:00:00:01 " + e + ".1.1.6.0 s 'Temperature' " + e + ".1.1.7.0 i " +
         std::to_string(tenths) + " " + e + ".1.1.8.0 s " + state + " " + e + ".1.1.9.0 s C " + e +
         ".1.1.10.0 s 215";
}

// The exposition text the metrics endpoint answers with.
std::string Scrape(int port) {
  namespace asio = boost::asio;
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  socket.connect({asio::ip::make_address("127.0.0.1"), static_cast<uint16_t>(port)});
  asio::write(socket, asio::buffer(std::string("GET /metrics HTTP/1.1\r\nHost: k\r\n\r\n")));
  std::string answer;
  boost::system::error_code end;
  asio::read(socket, asio::dynamic_buffer(answer), end);
  const size_t body = answer.find("\r\n\r\n");
  // An answer with no blank line after its headers gives an empty string, which the metrics test
  // uses to wait until the endpoint answers.
  return body == std::string::npos ? std::string() : answer.substr(body + 4);
}

// The value of the sample that starts with `series` ("name{labels}" or "name"), or -1.
double Sample(const std::string& text, const std::string& series) {
  const size_t at = text.find("\n" + series + " ");
  // For text "...\nkorvane_alarms_open 0\n" and series korvane_alarms_open, `at` points at the
  // newline, series.size() + 2 skips it and the space, and stod reads 0; the leading newline and
  // trailing space keep it from matching a longer name or one inside a label.
  return at == std::string::npos ? -1 : std::stod(text.substr(at + series.size() + 2));
}

class ServiceOutputs : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(broker.Start());
    // Each test gets its own folder for snmptrap's state, inside the scratch folder.
    snmpState = folder.Path() + "/snmp";
    std::filesystem::create_directories(snmpState);
  }

  // Starts the service with the outputs of `extraLines` and the rule "Hot".
  void StartService(const std::string& extraLines) {
    service.WriteSettings("MqttUrl=" + broker.Url() + "\nMqttTopicPrefix=site\n" + extraLines);
    WriteText(service.RulesPath(), kSensorRule);
    service.Start();
    // Returns only after the service has logged its MQTT connection, so every test starts with its
    // publisher connected.
    ASSERT_TRUE(service.WaitForLog("MQTT: connected to 127.0.0.1:"));
  }

  void Send(const std::string& state, int tenths = 355) {
    // An ASSERT here ends only this helper; the calling test goes on after a failed snmptrap.
    ASSERT_EQ(RunSnmpTool(snmpState, "snmptrap", "-v 2c -c public", service.TrapPort(),
                          SensorTrap(state, tenths)),
              0);
  }

  ScratchFolder folder;
  MosquittoBroker broker{folder.Path()};
  ServiceProcess service;
  std::string snmpState;
};

TEST_F(ServiceOutputs, ATrapsEventAndItsAlarmReachTheBrokerAndAClearEmptiesTheRetainedAlarm) {
  StartService("");
  TestSubscriber subscriber(broker.Port(), "site/#");
  ASSERT_TRUE(subscriber.WaitSubscribed());
  Send("alarm");

  // The payload of the first message on `topic` containing `part`, or an empty string if none has
  // come yet; several messages share the event topic and are told apart by their type or
  // transition.
  const auto messageOn = [&](const std::string& topic, const std::string& part) {
    for (const ReceivedMessage& message : subscriber.Messages()) {
      if (message.Topic == topic && message.Payload.find(part) != std::string::npos) {
        return message.Payload;
      }
    }
    return std::string();
  };
  ASSERT_TRUE(Eventually([&] {
    return !messageOn("site/events/Rack A/Temperature", "\"type\":\"event\"").empty();
  })) << subscriber.Messages().size()
      << " messages";
  const std::string event = messageOn("site/events/Rack A/Temperature", "\"type\":\"event\"");
  // Every field of the event, in the documented form.
  const std::regex form(
      R"(\{"type":"event","time":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z","rule":\{"id":1,)"
      R"("name":"Hot"\},"device":\{"name":"Rack A","address":"127\.0\.0\.1",)"
      R"("mac":"00:0a:59:00:00:01"\},"source":"Temperature","sourceType":"trap",)"
      R"("kind":"sensor","state":"alarm","value":"35\.5","unit":"C",)"
      R"("message":"Temperature 35\.5"\})");
  EXPECT_TRUE(std::regex_match(event, form)) << event;
  ASSERT_TRUE(Eventually([&] {
    return !messageOn("site/events/Rack A/Temperature", "\"transition\":\"raised\"").empty();
  }));
  // The alarm of rule 1 is published on site/alarms/1 with open set to true.
  ASSERT_TRUE(Eventually([&] { return !messageOn("site/alarms/1", "\"open\":true").empty(); }));

  // A reading of 250 in state normal clears the alarm raised by the first trap.
  Send("normal", 250);
  ASSERT_TRUE(Eventually([&] {
    return !messageOn("site/events/Rack A/Temperature", "\"transition\":\"cleared\"").empty();
  }));
  // A subscriber that comes now sees the service online and no open alarm.
  TestSubscriber late(broker.Port(), "site/#");
  // Status is waited for as the sign that the late subscriber has had its retained messages; the
  // loop then checks that none of them is an alarm.
  ASSERT_TRUE(Eventually([&] {
    for (const ReceivedMessage& message : late.Messages()) {
      if (message.Topic == "site/status") {
        return true;
      }
    }
    return false;
  }));
  for (const ReceivedMessage& message : late.Messages()) {
    EXPECT_EQ(message.Topic.find("site/alarms/"), std::string::npos) << message.Payload;
  }
}

TEST_F(ServiceOutputs, WebhooksGetSignedDocumentsAndASlowOneDoesNotSlowTheTraps) {
  HttpReceiver fast;
  HttpReceiver slow({}, 5s);
  // Both receivers are configured in one list separated by a space, with a shared secret for
  // signing.
  StartService("WebhookUrls=" + fast.Url() + " " + slow.Url() + "\nWebhookSecret=hook-key\n");
  Send("alarm");
  ASSERT_TRUE(Eventually([&] { return fast.Requests().size() >= 2; }));
  // The alarm's change comes first, then the event that raised it.
  const std::vector<HttpRequest> requests = fast.Requests();
  EXPECT_NE(requests[0].Body.find("\"type\":\"alarm\""), std::string::npos) << requests[0].Body;
  const HttpRequest& request = requests[1];
  EXPECT_NE(request.Body.find("\"type\":\"event\""), std::string::npos) << request.Body;
  // python3 computes the expected HMAC-SHA256 of the body with the same secret, printed as sha256=
  // and hex digits; print adds a newline, hence the one added to the header below.
  const auto python = RunToEnd(
      {"/usr/bin/python3", "-c",
       "import hmac, hashlib, sys; print('sha256=' + hmac.new(b'hook-key', sys.argv[1].encode(), "
       "hashlib.sha256).hexdigest())",
       request.Body});
  EXPECT_EQ(request.Header("X-Korvane-Signature") + "\n", python.Out);

  // The slow receiver holds its first request for 5 s; traps meanwhile are handled at once.
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 10; ++i) {
    Send("alarm", 360 + i);
  }
  // Eleven sensor traps: the first alarm and the ten sent here.
  ASSERT_TRUE(Eventually([&] { return Occurrences(service.Log(), "SENSOR TRAP received") >= 11; }));
  // Under 4 s, while the slow receiver still holds its first request for 5 s, shows trap handling
  // does not wait on it.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
  // Only the first request has reached the slow receiver by now.
  EXPECT_EQ(slow.Requests().size(), 1u);
}

TEST_F(ServiceOutputs, TheMetricsEndpointPassesPromtoolAndCountsTraps) {
  // The probe binds a free loopback port and is closed so the service can listen there; the port
  // is known before the service starts.
  const LoopbackSocket probe(SOCK_STREAM);
  const int port = probe.Port();
  ::close(probe.Fd());
  StartService("MetricsAddress=127.0.0.1:" + std::to_string(port) + "\n");
  ASSERT_TRUE(service.WaitForLog("Metrics: serving http://127.0.0.1:"));
  ASSERT_TRUE(Eventually([&] { return !Scrape(port).empty(); }));
  // Counted before sending, so the check below needs exactly two more whatever the service
  // received earlier.
  const double before = Sample(Scrape(port), "korvane_traps_received_total");
  ASSERT_GE(before, 0);

  Send("alarm");
  Send("alarm", 360);
  std::string text;
  ASSERT_TRUE(Eventually([&] {
    text = Scrape(port);
    // Both traps match rule 1, so its event counter goes to 2.
    return Sample(text, "korvane_traps_received_total") == before + 2 &&
           Sample(text, "korvane_rule_events_total{rule=\"1\",name=\"Hot\"}") == 2;
  })) << text;
  // Two alarm traps on the same sensor leave one open alarm, not yet acknowledged.
  EXPECT_EQ(Sample(text, "korvane_alarms_open"), 1) << text;
  EXPECT_EQ(Sample(text, "korvane_alarms_unacknowledged"), 1) << text;
  EXPECT_EQ(Sample(text, "korvane_mqtt_connected"), 1) << text;
  // No box went silent: its polls and alarms are there, at zero.
  EXPECT_EQ(Sample(text, "korvane_box_polls_total{result=\"answered\"}"), 0) << text;
  EXPECT_EQ(Sample(text, "korvane_silence_alarms_total{kind=\"box unreachable\"}"), 0) << text;

  ChildProcess::Options options;
  options.Input = ChildProcess::Stream::kPipe;
  options.Errors = ChildProcess::Stream::kMerged;
  ChildProcess promtool({"promtool", "check", "metrics"}, options);
  promtool.Write(text);
  promtool.CloseInput();
  EXPECT_EQ(promtool.WaitForExit(), 0) << promtool.Output();
}

}  // namespace
}  // namespace korvane::testing
