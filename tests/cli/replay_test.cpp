// The trap capture and its replay, end to end: a live session of snmptrap against the real
// service, the service's own capture fetched with korvanectl, and korvanectl replay of it (and
// of captures tcpdump takes) giving what the service did.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "childprocess.h"
#include "controlprotocol.h"
#include "eventually.h"
#include "occurrences.h"
#include "pcapformat.h"
#include "rule.h"
#include "rulexml.h"
#include "scratchfolder.h"
#include "serviceprocess.h"
#include "snmptool.h"
#include "testclient.h"
#include "trapencoder.h"
#include "tryresult.h"

namespace korvane::testing {
namespace {

const std::string kEnterprise = "1.3.6.1.4.1.32473";
constexpr char kBoxEngine[] = "0x80007ed903000a59000001";
constexpr char kV3User[] = "rack1 0x80007ed903000a59000001 SHA-256 authpass1 AES privpass1";

// Five rules that the session's traps fire in different ways: patterns, an edge, a range, a
// de-duplication window and a power-up.
constexpr char kRules[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><Rules>"
    "<Rule><ConditionType>0</ConditionType><ActionType>0</ActionType><Name>Hot</Name>"
    "<Condition><SensName>temp*</SensName></Condition><Action><PopupEnable>1</PopupEnable>"
    "<AlarmPopupMsg>%SENSORNAME% at %VALUE% on %IP%</AlarmPopupMsg></Action></Rule>"
    "<Rule><ConditionType>0</ConditionType><ActionType>0</ActionType><Name>Door</Name>"
    "<Condition><SensName>door*</SensName><Edge>1</Edge></Condition><Action/></Rule>"
    "<Rule><ConditionType>3</ConditionType><ActionType>0</ActionType><Name>Power</Name>"
    "<Condition><IP>127.0.0.*</IP></Condition><Action/></Rule>"
    "<Rule><ConditionType>0</ConditionType><ActionType>0</ActionType><Name>Cold</Name>"
    "<Condition><SensName>temp*</SensName><Range>1</Range><RangeValue>10.0</RangeValue>"
    "</Condition><Action/></Rule>"
    "<Rule><ConditionType>0</ConditionType><ActionType>0</ActionType><Name>Hot once</Name>"
    "<Condition><SensName>temp*</SensName></Condition><Action/>"
    "<Alarm><DedupWindow>3600</DedupWindow></Alarm></Rule></Rules>";

std::string SensorTrap(const std::string& sensor, int tenths, const std::string& state) {
  const std::string& e = kEnterprise;
  return "'' " + e + ".1.2.0.2 " + e + ".1.1.1.0 s 'Rack A' " + e +
         ".1.1.2.0 s 00:0a:59:00:00:01 " + e + ".1.1.6.0 s '" + sensor + "' " + e + ".1.1.7.0 i " +
         std::to_string(tenths) + " " + e + ".1.1.8.0 s " + state + " " + e + ".1.1.9.0 s C";
}

std::string V1BinaryTrap(const std::string& input, const std::string& value,
                         const std::string& state) {
  const std::string& e = kEnterprise;
  return e + ".1.2 127.0.0.1 6 1 '' " + e + ".1.1.1.0 s 'Rack A' " + e +
         ".1.1.2.0 s 00:0a:59:00:00:01 " + e + ".1.1.3.0 s '" + input + "' " + e + ".1.1.4.0 s " +
         value + " " + e + ".1.1.5.0 s " + state;
}

std::string V2BinaryTrap(const std::string& input, const std::string& value,
                         const std::string& state) {
  const std::string& e = kEnterprise;
  return "'' " + e + ".1.2.0.1 " + e + ".1.1.1.0 s 'Rack A' " + e + ".1.1.3.0 s '" + input + "' " +
         e + ".1.1.4.0 s " + value + " " + e + ".1.1.5.0 s " + state;
}

using TFirings = std::vector<std::vector<std::string>>;  // per trap, the rules that fired

// The rules the service ran per trap, from its log: each "TRAP received" line starts a trap,
// each "NAME: Condition is valid" line after it is a firing of that trap.
TFirings LoggedFirings(const std::string& log) {
  TFirings firings;
  std::istringstream lines(log);
  const std::regex valid(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d: (.*): Condition is valid)");
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    if (line.find(" TRAP received: ") != std::string::npos) {
      firings.emplace_back();
    } else if (std::regex_search(line, match, valid) && !firings.empty()) {
      firings.back().push_back(match[1]);
    }
  }
  return firings;
}

// The replay's firings per trap, from its JSON lines.
TFirings ReplayedFirings(const std::string& json) {
  TFirings firings;
  std::istringstream lines(json);
  for (std::string line; std::getline(lines, line);) {
    const QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
    if (object.value("result").toString() != "trap") {
      continue;
    }
    firings.emplace_back();
    for (const QJsonValue fired : object.value("fired").toArray()) {
      firings.back().push_back(fired.toObject().value("name").toString().toStdString());
    }
  }
  return firings;
}

// The "result" of every datagram line of a JSON replay.
std::vector<std::string> Results(const std::string& json) {
  std::vector<std::string> results;
  std::istringstream lines(json);
  for (std::string line; std::getline(lines, line);) {
    const QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
    if (object.contains("result")) {
      results.push_back(object.value("result").toString().toStdString());
    }
  }
  return results;
}

// Sends `bytes` as one UDP datagram to 127.0.0.1:`port`.
void SendDatagram(int port, const std::string& bytes) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(static_cast<uint16_t>(port));
  target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&target),
                     sizeof target),
            static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

class Replay : public ::testing::Test {
 protected:
  void SetUp() override {
    service.WriteSettings(std::string("TrapUsers=") + kV3User + "\n");
    service.Start();
    const std::string appData = service.Folder() + "/appdata";
    std::filesystem::create_directories(appData + "/Velmar/Korvane");
    std::ofstream(appData + "/Velmar/Korvane/Korvane_client.ini")
        << "[GENERAL]\nAddress=127.0.0.1\nSocket=" << service.SocketPath() << "\n";
    environment = {"APPDATA=" + appData, "KORVANE_PASSWORD=qopel"};
    snmp = service.Folder() + "/snmp";
    std::filesystem::create_directories(snmp);
  }

  RunResult Ctl(std::vector<std::string> args) {
    args.insert(args.begin(), KORVANECTL_BINARY);
    return RunToEnd(args, environment);
  }

  std::string File(const std::string& name, const std::string& text) {
    const std::string path = service.Folder() + "/" + name;
    std::ofstream(path) << text;
    return path;
  }

  void Trap(const std::string& options, const std::string& arguments) {
    ASSERT_EQ(RunSnmpTool(snmp, "snmptrap", options, service.TrapPort(), arguments), 0);
  }

  // The session: seven device traps of v1, v2c and v3, a datagram that is no SNMP and a v3
  // trap with a wrong key, in this order; waits until the service has handled them all.
  void Session() {
    const std::string v3 = std::string("-v 3 -e ") + kBoxEngine +
                           " -u rack1 -l authPriv -a SHA-256 -x AES -X privpass1 -A ";
    Trap("-v 2c -c public", SensorTrap("Temperature", 415, "alarm"));
    Trap("-v 1 -c public", V1BinaryTrap("Door", "on", "alarm"));
    Trap("-v 1 -c public", kEnterprise + ".1.2 127.0.0.1 0 0 ''");  // cold start
    Trap("-v 2c -c public", SensorTrap("Temperature", 420, "alarm"));
    Trap(v3 + "authpass1", SensorTrap("Temperature", 50, "alarm"));
    Trap("-v 2c -c public", V2BinaryTrap("Door", "off", "normal"));
    Trap("-v 2c -c public", SensorTrap("Humidity", 600, "alarm"));
    SendDatagram(service.TrapPort(), "no snmp");
    Trap(v3 + "wrongpass1", SensorTrap("Temperature", 60, "alarm"));
    ASSERT_TRUE(Eventually([&] {
      return Occurrences(service.Log(), " TRAP received: ") == 7 &&
             service.Log().find("1 traps refused (1 wrong digest)") != std::string::npos;
    }));
  }

  ServiceProcess service;
  std::vector<std::string> environment;
  std::string snmp;
};

TEST_F(Replay, ServicesOwnCaptureReplaysAsTheServiceRanItAndADraftShowsItsDifference) {
  ASSERT_EQ(Ctl({"add", File("rules.xml", kRules)}).ExitCode, 0);
  Session();
  const TFirings logged = LoggedFirings(service.Log());
  const TFirings expected = {{"Hot", "Hot once"}, {"Door"}, {"Power"}, {"Hot"},
                             {"Hot", "Cold"},     {},       {}};
  ASSERT_EQ(logged, expected);

  const std::string capture = service.Folder() + "/session.pcap";
  const RunResult fetched = Ctl({"capture", "-o", capture});
  ASSERT_EQ(fetched.ExitCode, 0) << fetched.Err;
  EXPECT_EQ(fetched.Out, "9 datagrams written to " + capture + "\n");

  // The service's rules (fetched), its settings (for the SNMPv3 user): the same firings.
  const RunResult replayed =
      Ctl({"replay", capture, "--settings", service.SettingsPath(), "--json"});
  ASSERT_EQ(replayed.ExitCode, 0) << replayed.Err;
  EXPECT_EQ(ReplayedFirings(replayed.Out), logged);
  EXPECT_EQ(Results(replayed.Out),
            (std::vector<std::string>{"trap", "trap", "trap", "trap", "trap", "trap", "trap",
                                      "not an SNMP message", "refused (wrong digest)"}));
  EXPECT_NE(replayed.Out.find("\"texts\":{\"pop-up\":\"Temperature at 41.5 on 127.0.0.1\"}"),
            std::string::npos)
      << replayed.Out;
  // The fourth trap: rule 5 keeps quiet within its window, though its alarm counts the repeat.
  EXPECT_NE(
      replayed.Out.find(
          "\"notFired\":[{\"reason\":\"trap kind\",\"rules\":[3]},{\"reason\":\"sensor name "
          "pattern\",\"rules\":[2]},{\"reason\":\"range\",\"rules\":[4]},{\"reason\":\"repeat "
          "within the de-duplication window\",\"rules\":[5]}],\"alarmsOfNotFired\":[{\"rule\":5,"
          "\"alarm\":\"repeated\"}]}"),
      std::string::npos)
      << replayed.Out;
  EXPECT_EQ(replayed.Out.substr(replayed.Out.rfind("{\"summary\"")),
            "{\"summary\":{\"packets\":9,\"datagrams\":9,\"traps\":7,\"firings\":7,\"refused\":1,"
            "\"notSnmp\":1,\"notDeviceTraps\":0,\"trapRules\":5,\"otherRules\":0,\"skipped\":{}}}"
            "\n");

  // A draft where rule Hot watches humidity instead: exactly its firings move.
  const RunResult exported = Ctl({"export"});
  ASSERT_EQ(exported.ExitCode, 0);
  std::string draft = exported.Out;
  draft.replace(draft.find("temp*"), 5, "hum*");
  const RunResult tried = Ctl({"replay", capture, "--rules", File("draft.xml", draft), "--settings",
                               service.SettingsPath(), "--json"});
  ASSERT_EQ(tried.ExitCode, 0) << tried.Err;
  TFirings moved = logged;
  for (auto& firings : moved) {
    std::erase(firings, "Hot");
  }
  moved[6] = {"Hot"};
  EXPECT_EQ(ReplayedFirings(tried.Out), moved);

  // The text form names the first reason of each rule that does not fire.
  const RunResult text = Ctl({"replay", capture, "--rules", File("draft.xml", draft)});
  EXPECT_EQ(text.ExitCode, 0) << text.Err;
  EXPECT_NE(text.Out.find("  fires rule 5 \"Hot once\" (alarm 1 raised): None\n"
                          "    pop-up: \n"
                          "  not fired, trap kind: 3 \"Power\"\n"
                          "  not fired, sensor name pattern: 1 \"Hot\", 2 \"Door\"\n"
                          "  not fired, range: 4 \"Cold\"\n"),
            std::string::npos)
      << text.Out;
  // Without the settings no SNMPv3 user is known.
  EXPECT_NE(text.Out.find(": refused (unknown user), no rule sees it"), std::string::npos);

  // The service tries a draft on the same traps, the SNMPv3 one among them: temperatures
  // below 10 are that one alone.
  TestClient editor(service.ControlPort());
  ASSERT_EQ(editor.Login("qopel"), lrLoggedIn);
  std::string error;
  const auto drafts = ParseRulesXml(kRules, error);
  ASSERT_EQ(drafts.size(), 5u) << error;
  editor.SendData(dcTryRule, 0, drafts[3]->Bytes());
  const auto answer = editor.WaitForData(dcTryRule);
  TTryResult onTraps;
  ASSERT_TRUE(answer &&
              onTraps.ReadBinary(answer->body.data(), static_cast<int>(answer->body.size())) > 0);
  EXPECT_EQ(onTraps.Tried, 7);
  EXPECT_EQ(onTraps.Fired, 1);
  EXPECT_EQ(onTraps.Reasons, "1 trap kind, 3 sensor name pattern, 2 range");
  ASSERT_EQ(onTraps.Hits.size(), 1u);
  EXPECT_EQ(onTraps.Hits[0].Value, "5.0");
}

TEST_F(Replay, TcpdumpReadsTheCaptureAndItsOwnCaptureReplaysToo) {
  if (::access("/usr/bin/tcpdump", X_OK) != 0 && ::access("/usr/sbin/tcpdump", X_OK) != 0) {
    GTEST_SKIP() << "tcpdump is not installed (scripts/deps installs it)";
  }
  ASSERT_EQ(Ctl({"add", File("rules.xml", kRules)}).ExitCode, 0);
  // tcpdump on the loopback interface needs the capture capability (root here, in CI).
  const std::string taken = service.Folder() + "/tcpdump.pcap";
  ChildProcess::Options options;
  options.Errors = ChildProcess::Stream::kMerged;
  ChildProcess tcpdump({"tcpdump", "-i", "lo", "-n", "-U", "-w", taken, "udp", "dst", "port",
                        std::to_string(service.TrapPort())},
                       options);
  if (!tcpdump.WaitForLine("listening on lo")) {
    GTEST_SKIP() << "tcpdump cannot capture on the loopback interface here: " << tcpdump.Output();
  }
  Session();
  const std::string capture = service.Folder() + "/session.pcap";
  ASSERT_EQ(Ctl({"capture", "-o", capture}).ExitCode, 0);
  // tcpdump writes each packet as it comes (-U): all nine are in its file.
  ASSERT_TRUE(Eventually([&] {
    return Occurrences(RunToEnd({"tcpdump", "-r", taken, "-n"}).Out, "\n") == 9;
  }));
  tcpdump.Stop(SIGINT);

  // tcpdump reads the service's capture as SNMP: the eight SNMP messages (v2c, v1, the two
  // encrypted v3 ones) and the datagram it cannot read as SNMP, each from its sender.
  const RunResult read = RunToEnd({"tcpdump", "-r", capture, "-n", "-T", "snmp"});
  ASSERT_EQ(read.ExitCode, 0) << read.Err;
  EXPECT_EQ(Occurrences(read.Out, "\n"), 9u) << read.Out;
  EXPECT_EQ(Occurrences(read.Out, " V2Trap("), 4u) << read.Out;
  EXPECT_EQ(Occurrences(read.Out, " Trap("), 2u) << read.Out;
  EXPECT_EQ(Occurrences(read.Out, " F=ap U=\"rack1\" "), 2u) << read.Out;
  EXPECT_EQ(Occurrences(read.Out, "127.0.0.1."), 9u);

  // tcpdump's own capture (Ethernet frames of the loopback interface) replays as the service's.
  const RunResult ours = Ctl({"replay", capture, "--settings", service.SettingsPath(), "--json"});
  const RunResult theirs = Ctl({"replay", taken, "--settings", service.SettingsPath(), "--json"});
  ASSERT_EQ(theirs.ExitCode, 0) << theirs.Err;
  EXPECT_EQ(ReplayedFirings(theirs.Out), LoggedFirings(service.Log()));
  EXPECT_EQ(Results(theirs.Out), Results(ours.Out));
}

// A capture whose datagrams the test wrote: the sensor trap of `sensor` from 127.0.0.1, or
// other bytes.
void AppendTrap(std::string& file, int64_t second, const std::string& sensor) {
  sim::TTrapPdu pdu;
  pdu.TrapOid = {1, 3, 6, 1, 4, 1, 32473, 1, 2, 0, 2};
  pdu.Varbinds = {{{1, 3, 6, 1, 4, 1, 32473, 1, 1, 6, 0}, false, 0, sensor},
                  {{1, 3, 6, 1, 4, 1, 32473, 1, 1, 7, 0}, true, 415, ""}};
  const auto bytes = sim::EncodeTrap(pdu);
  AppendPcapDatagram(file, second, 0, {0x7F000001, 40000}, {0x7F000001, 162},
                     std::string(bytes.begin(), bytes.end()));
}

TEST(ReplayInput, BadInputIsNamedAndTheRestIsReplayed) {
  ScratchFolder folder;
  const std::string rules = folder.File("rules.xml");
  WriteText(rules, kRules);
  const auto replay = [&](const std::string& file) {
    return RunToEnd({KORVANECTL_BINARY, "replay", file, "--rules", rules}, {"TZ=UTC"});
  };

  // A datagram that is no SNMP between two traps; the packets out of time order.
  std::string capture = PcapFileHeader();
  AppendTrap(capture, 1700000002, "Temperature");
  AppendPcapDatagram(capture, 1700000001, 999600, {0x7F000002, 40000}, {0x7F000001, 162},
                     "GET / HTTP/1.0\r\n");
  AppendTrap(capture, 1700000003, "Humidity");
  WriteText(folder.File("mixed.pcap"), capture);
  const RunResult mixed = replay(folder.File("mixed.pcap"));
  EXPECT_EQ(mixed.ExitCode, 0) << mixed.Err;
  EXPECT_EQ(mixed.Err, "");
  const size_t junk = mixed.Out.find("#2 ");
  const size_t first = mixed.Out.find("#1 ");
  const size_t last = mixed.Out.find("#3 ");
  ASSERT_NE(junk, std::string::npos) << mixed.Out;
  EXPECT_LT(junk, first) << "in time order";
  EXPECT_LT(first, last);
  // Its time rounded to the millisecond, as the JSON lines round it.
  EXPECT_NE(mixed.Out.find("#2 2023-11-14 22:13:22.000 from 127.0.0.2:40000: not an SNMP message, "
                           "no rule sees it\n"),
            std::string::npos)
      << mixed.Out;
  const RunResult json = RunToEnd(
      {KORVANECTL_BINARY, "replay", folder.File("mixed.pcap"), "--rules", rules, "--json"});
  EXPECT_NE(json.Out.find("{\"packet\":2,\"time\":\"2023-11-14T22:13:22.000Z\""), std::string::npos)
      << json.Out;
  EXPECT_NE(mixed.Out.find("name: Humidity, value: 41.5 , status: \n  no rule fires\n"),
            std::string::npos)
      << mixed.Out;

  // Cut inside its last packet: the ones before are replayed, and the damage is named.
  WriteText(folder.File("cut.pcap"), capture.substr(0, capture.size() - 7));
  const RunResult cut = replay(folder.File("cut.pcap"));
  EXPECT_EQ(cut.ExitCode, 1);
  EXPECT_EQ(cut.Err, "korvanectl: " + folder.File("cut.pcap") +
                         ": the file ends inside packet 3; the packets before it were replayed\n");
  EXPECT_NE(cut.Out.find("fires rule 1 \"Hot\""), std::string::npos) << cut.Out;
  EXPECT_EQ(cut.Out.find("#3 "), std::string::npos);

  const RunResult notPcap = replay(rules);
  EXPECT_EQ(notPcap.ExitCode, 1);
  EXPECT_EQ(notPcap.Err,
            "korvanectl: " + rules + ": not a capture file (neither pcap nor pcapng)\n");
  EXPECT_EQ(notPcap.Out, "");

  const RunResult missing = replay(folder.File("none.pcap"));
  EXPECT_EQ(missing.ExitCode, 1);
  EXPECT_EQ(missing.Err, "korvanectl: cannot read " + folder.File("none.pcap") + "\n");

  // A sealed secret whose key is not beside the settings file: no replay rather than a wrong one.
  WriteText(folder.File("Korvane2_srv.ini"), "[GENERAL]\nTrapCommunity={sealed}AAAA\n");
  const RunResult sealed =
      RunToEnd({KORVANECTL_BINARY, "replay", folder.File("mixed.pcap"), "--rules", rules,
                "--settings", folder.File("Korvane2_srv.ini")});
  EXPECT_EQ(sealed.ExitCode, 1);
  EXPECT_NE(sealed.Err.find("TrapCommunity in " + folder.File("Korvane2_srv.ini") +
                            " is sealed, and its key " + folder.File("Korvane2_srv.key") +
                            " cannot be read"),
            std::string::npos)
      << sealed.Err;
}

TEST(ReplayCapture, ServiceWithoutCaptureSaysSo) {
  ServiceProcess service;
  service.WriteSettings("TrapCapture=0\n");
  service.Start();
  EXPECT_FALSE(std::filesystem::exists(service.Home() + "/Korvane2_srv.pcap"));
  const RunResult result = RunToEnd({KORVANECTL_BINARY, "--socket", service.SocketPath(), "capture",
                                     "-o", service.Folder() + "/x.pcap"},
                                    {"KORVANE_PASSWORD=qopel"});
  EXPECT_EQ(result.ExitCode, 1);
  EXPECT_EQ(result.Err,
            "korvanectl: no capture: the service keeps no trap capture (TrapCapture=0)\n");
}

}  // namespace
}  // namespace korvane::testing
