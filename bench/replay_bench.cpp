// Benchmarks of the trap capture and of its replay. Prints its figures; every packet goes to
// 127.0.0.1.
//
//   replay_bench [--quick] [--only replay,capture] [--cpus RECEIVER,SENDER]
//     --quick:  small counts, to check that it works
//     --cpus:   the cores of the service and of the sender (default 1,0 when there are two)
//
// Replay: 100,000 captured v2c sensor traps of 200 sensors through 1,000 alert rules (each
// trap matches five of them, with de-duplication on some), in this process (decoding, every
// rule's verdict, the texts of the actions that would run) and as korvanectl replay of the
// same file writing text and JSON to /dev/null. Traps per second.
//
// Capture: the service's saturated trap rate with its capture on (TrapCapture=10000) and off,
// alternating blasts in one run: one over the processor time a trap takes on the service's
// one core (the best blast's rate beside it); the service pinned to one core and the
// sender to another, as service_bench pins them. For figures: a Release build on an
// otherwise idle machine.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "benchtools.h"
#include "capturereplay.h"
#include "childprocess.h"
#include "logcounter.h"
#include "pcapformat.h"
#include "pcapreader.h"
#include "replay.h"
#include "rule.h"
#include "trapstream.h"

namespace korvane::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

int receiverCpu = -1;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// Rule `id` of the replay's set: sensor `id % 200`, every fifth one mailing with expanded
// texts, every third one with a de-duplication window, every seventh one alarms only.
std::string RuleXml(int id) {
  const bool mail = id % 5 == 0;
  std::string xml = "<Rule><ID>" + std::to_string(id) + "</ID><ConditionType>0</ConditionType>" +
                    "<ActionType>" + (mail ? "8" : "0") + "</ActionType><Name>rule " +
                    std::to_string(id) + "</Name><Condition><SensName>sensor " +
                    std::to_string(id % 200) + "</SensName>" +
                    (id % 7 == 0 ? "<Range>2</Range><RangeValue>30.0</RangeValue>" : "") +
                    "</Condition><Action><PopupEnable>1</PopupEnable><AlarmPopupMsg>"
                    "%SENSORNAME% at %VALUE% on %IP% (alarm %ALARM_ID%)</AlarmPopupMsg>";
  if (mail) {
    xml +=
        "<To>ops@example.org</To><Subj>%RULENAME%: %SENSORNAME%</Subj>"
        "<Body>%SENSORNAME% reads %VALUE% at %IP% (%MAC%)</Body>";
  }
  xml += "</Action>";
  if (id % 3 == 0) {
    xml += "<Alarm><DedupWindow>60</DedupWindow></Alarm>";
  }
  return xml + "</Rule>";
}

std::vector<std::unique_ptr<TRule>> Rules(int count) {
  std::string xml = "<Rules>";
  for (int id = 1; id <= count; ++id) {
    xml += RuleXml(id);
  }
  pugi::xml_document document;
  document.load_string((xml + "</Rules>").c_str());
  std::vector<std::unique_ptr<TRule>> rules;
  for (const pugi::xml_node element : document.child("Rules").children("Rule")) {
    int result = -1;
    rules.push_back(std::make_unique<TRule>(nullptr, element, result));
  }
  return rules;
}

// A capture of `count` sensor traps, one every 10 ms, of 200 sensors in turn, alarms and an
// occasional normal.
std::string Capture(int count) {
  std::vector<std::vector<uint8_t>> packets;
  for (int sensor = 0; sensor < 200; ++sensor) {
    packets.push_back(SensorTrapPacket("Sensor " + std::to_string(sensor), 250 + sensor));
    packets.push_back(SensorTrapPacket("Sensor " + std::to_string(sensor), 200 + sensor, "normal"));
  }
  std::string file = PcapFileHeader();
  for (int i = 0; i < count; ++i) {
    const auto& packet = packets[static_cast<size_t>(i % 200) * 2 + (i % 1000 < 5 ? 1 : 0)];
    AppendPcapDatagram(
        file, 1734000000 + i / 100, static_cast<uint32_t>(i % 100) * 10000,
        {0x7F000001, static_cast<uint16_t>(40000 + i % 50)}, {0x7F000001, 162},
        std::string_view(reinterpret_cast<const char*>(packet.data()), packet.size()));
  }
  return file;
}

void ReplayBenchmark(int traps, int rules) {
  std::printf("\nReplay of %d traps against %d rules:\n", traps, rules);
  const auto owned = Rules(rules);
  std::vector<const TRule*> list;
  for (const auto& rule : owned) {
    list.push_back(rule.get());
  }
  const std::string capture = Capture(traps);

  TReplay replay(list);
  TCaptureReplay traps_(velmarapi::TTrapSecurity(), replay);
  TPcapReader reader(capture);
  size_t firings = 0;
  size_t misses = 0;
  const auto start = Clock::now();
  for (TPcapReader::TDatagram datagram; reader.Next(datagram);) {
    const auto result =
        traps_.Replay({static_cast<double>(datagram.Seconds) + datagram.Nanoseconds / 1e9,
                       datagram.Source.Address, datagram.Source.Port, datagram.Payload});
    firings += result.Outcome.Fired.size();
    misses += result.Outcome.Missed.size();
  }
  const double inProcess = Seconds(start);
  std::printf(
      "  in this process: %.2f s = %.0f traps/s (%zu actions would run, %zu rule "
      "verdicts of rules that would not)\n",
      inProcess, traps / inProcess, firings, misses);

  const std::string folder =
      fs::temp_directory_path() / ("korvane-replaybench-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  std::ofstream(folder + "/capture.pcap", std::ios::binary) << capture;
  std::string rulesFile = "<?xml version=\"1.0\" encoding=\"utf-8\"?><Rules>";
  for (int id = 1; id <= rules; ++id) {
    rulesFile += RuleXml(id);
  }
  std::ofstream(folder + "/rules.xml") << rulesFile << "</Rules>";
  for (const bool json : {false, true}) {
    std::vector<std::string> argv = {KORVANECTL_BINARY, "replay", folder + "/capture.pcap",
                                     "--rules", folder + "/rules.xml"};
    if (json) {
      argv.push_back("--json");
    }
    testing::ChildProcess::Options options;
    options.Output = testing::ChildProcess::Stream::kDiscard;
    const auto began = Clock::now();
    testing::ChildProcess korvanectl(argv, options);
    const int exitCode = korvanectl.WaitForExit(std::chrono::minutes(30));
    const double seconds = Seconds(began);
    std::printf("  korvanectl replay%s > /dev/null: %.2f s = %.0f traps/s (exit %d)\n",
                json ? " --json" : "", seconds, traps / seconds, exitCode);
  }
  fs::remove_all(folder);
}

// A service in a folder of its own with ten rules that the benchmark's trap does not match,
// its capture on or off.
class Service {
 public:
  Service(bool capture)
      : folder_(fs::temp_directory_path() / ("korvane-capturebench-" + std::to_string(::getpid()))),
        trapPort_(FreeLoopbackPort(SOCK_DGRAM)) {
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    fs::copy_file(KORVANE_SERVICE_BINARY, folder_ + "/Korvane2_srv");
    std::ofstream(folder_ + "/Korvane2_srv.ini")
        << "[GENERAL]\nControlPort=0\nControlSocket=" << folder_ << "/Korvane2_srv.sock"
        << "\nSnmpPort=" << trapPort_ << "\nRefAddr=127.0.0.1\nTsrSmsIP=127.0.0.1"
        << "\nLogFileCount=1000\nTrapCapture=" << (capture ? 10000 : 0) << "\n";
    std::ofstream rules(folder_ + "/Korvane2_srv.xml");
    rules << "<?xml version=\"1.0\" encoding=\"utf-8\"?><Rules>";
    for (int id = 1; id <= 10; ++id) {
      rules << "<Rule><ID>" << id << "</ID><ConditionType>0</ConditionType><ActionType>0"
            << "</ActionType><Name>rule " << id << "</Name><Condition><SensName>probe-" << id
            << "*</SensName></Condition><Action/></Rule>";
    }
    rules << "</Rules>";
    std::vector<std::string> argv = {folder_ + "/Korvane2_srv"};
    if (receiverCpu >= 0) {
      argv.insert(argv.begin(), {"taskset", "-c", std::to_string(receiverCpu)});
    }
    testing::ChildProcess::Options options;
    options.Output = testing::ChildProcess::Stream::kDiscard;
    options.Errors = testing::ChildProcess::Stream::kDiscard;
    process_ = std::make_unique<testing::ChildProcess>(argv, std::move(options));
    LogCounter running(folder_, "Korvane2_srv", "SNMP traps receiver is running");
    while (running.Count() == 0) {
      process_->WaitForExit(std::chrono::milliseconds(5));
      if (!process_->Running()) {
        std::fprintf(stderr, "replay_bench: the service did not start (see %s)\n", folder_.c_str());
        std::exit(1);
      }
    }
  }
  ~Service() {
    process_->Stop(SIGTERM, std::chrono::minutes(5));
    fs::remove_all(folder_);
  }

  struct TBlast {
    double Rate;             // traps logged a second, from the first send to the last line
    double CpuMicroseconds;  // the service's processor time a logged trap, all its threads
  };

  // Sends `count` traps as fast as the sender can and waits until the service has logged
  // them (or stopped logging for 1.5 s); traps lost on the way do not count.
  TBlast Blast(const std::vector<uint8_t>& packet, int count) {
    LogCounter logged(folder_, "Korvane2_srv", "SENSOR TRAP received");
    logged.Reset();
    const double cpuBefore = CpuSeconds();
    const auto start = Clock::now();
    const double sending = SendTraps(packet, trapPort_, count, 0);
    long seen = logged.Count();
    auto lastGrowth = Clock::now();
    while (seen < count && Clock::now() - lastGrowth < std::chrono::milliseconds(1500)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (const long now = logged.Count(); now != seen) {
        seen = now;
        lastGrowth = Clock::now();
      }
    }
    const double seconds =
        std::max(std::chrono::duration<double>(lastGrowth - start).count(), sending);
    // The processor time of the wait after the last line is the idle service's: none to speak
    // of against a blast.
    const double cpu = CpuSeconds() - cpuBefore;
    const TBlast blast{static_cast<double>(seen) / std::max(seconds, 1e-3),
                       1e6 * cpu / static_cast<double>(std::max(seen, 1L))};
    std::printf("    capture %s: %ld of %d logged in %.3f s, %.2f us of processor time each\n",
                fs::exists(folder_ + "/Korvane2_srv.pcap") ? "on " : "off", seen, count, seconds,
                blast.CpuMicroseconds);
    return blast;
  }

  // User and system time of the service's threads so far.
  double CpuSeconds() const {
    std::ifstream stat("/proc/" + std::to_string(process_->Pid()) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // Fields 14 and 15 (utime, stime) follow the command name in parentheses.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
      if (i >= 14) {
        ticks += std::stol(field);
      }
    }
    return static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
  }

 private:
  std::string folder_;
  int trapPort_;
  std::unique_ptr<testing::ChildProcess> process_;
};

void CaptureBenchmark(int count, int blasts) {
  const auto packet = SensorTrapPacket("Temperature", 412);
  std::printf(
      "\nSaturated trap rate with the capture on and off (%d blasts of %d traps "
      "each, alternating, same run):\n",
      blasts, count);
  double best[2] = {0, 0};
  std::vector<double> cpu[2];
  for (int round = 0; round < blasts; ++round) {
    for (const bool capture : {false, true}) {
      Service service(capture);
      const Service::TBlast blast = service.Blast(packet, count);
      best[capture ? 1 : 0] = std::max(best[capture ? 1 : 0], blast.Rate);
      cpu[capture ? 1 : 0].push_back(blast.CpuMicroseconds);
    }
  }
  // The service runs on one core: the traps it can take a second there are one over the
  // processor time it spends on a trap (all its threads). That is its saturated rate, and
  // the steadier figure: a blast the service keeps up with measures the sender, and other
  // programs on the machine slow a blast down more than they change the time a trap takes.
  const auto median = [](std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
  };
  const double onCore[2] = {1e6 / std::max(median(cpu[0]), 1e-9),
                            1e6 / std::max(median(cpu[1]), 1e-9)};
  for (const int capture : {0, 1}) {
    std::printf(
        "  capture %s %7.0f traps/s on its core (1 / %.2f us of processor time a trap, median); "
        "best blast %.0f traps/s logged\n",
        capture != 0 ? "on: " : "off:", onCore[capture], median(cpu[capture]), best[capture]);
  }
  std::printf(
      "  => the capture costs %.1f %% of the saturated rate (target < 5 %%); the best blasts "
      "differ by %.1f %%\n",
      100.0 * (1.0 - onCore[1] / onCore[0]), 100.0 * (1.0 - best[1] / std::max(best[0], 1.0)));
}

}  // namespace
}  // namespace korvane::bench

int main(int argc, char** argv) {
  using namespace korvane::bench;
  bool quick = false;
  std::string only = "replay,capture";
  int senderCpu = -1;
  if (std::thread::hardware_concurrency() >= 2) {
    receiverCpu = 1;
    senderCpu = 0;
  }
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--quick") {
      quick = true;
    } else if (option == "--only" && i + 1 < argc) {
      only = argv[++i];
    } else if (option == "--cpus" && i + 1 < argc &&
               std::sscanf(argv[++i], "%d,%d", &receiverCpu, &senderCpu) == 2) {
    } else {
      std::fprintf(stderr,
                   "usage: replay_bench [--quick] [--only replay,capture] "
                   "[--cpus RECEIVER,SENDER]\n");
      return 2;
    }
  }
  if (senderCpu >= 0) {
    PinToCpu(senderCpu);
  }
  const auto wanted = [&only](const char* section) {
    return ("," + only + ",").find("," + std::string(section) + ",") != std::string::npos;
  };
  if (wanted("replay")) {
    quick ? ReplayBenchmark(1000, 100) : ReplayBenchmark(100000, 1000);
  }
  if (wanted("capture")) {
    std::printf("\nService on core %d, sender on core %d\n", receiverCpu, senderCpu);
    quick ? CaptureBenchmark(500, 1) : CaptureBenchmark(200000, 9);
  }
  return 0;
}
