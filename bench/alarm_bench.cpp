// Benchmarks of the alarm table: the saturated trap rate with the table on and off (same
// stream, same run), and the time until a new client has a table of 10,000 open alarms.
// Prints its figures; every packet goes to 127.0.0.1.
//
//   alarm_bench [--quick]
//     --quick:  small counts, to check that it works
//
// For figures: a Release build, the machine otherwise idle, both pinned to one core
// (taskset -c 1 alarm_bench): the service and the sender then share it, as in every run.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "benchtools.h"
#include "childprocess.h"
#include "controlcustom.h"
#include "controlprotocol.h"
#include "frameassembler.h"
#include "messageview.h"
#include "trapstream.h"

namespace korvane::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string AlertRule(int id, const std::string& sensorPattern) {
  return "<Rule><ID>" + std::to_string(id) +
         "</ID><ConditionType>0</ConditionType><ActionType>0</ActionType><Name>rule " +
         std::to_string(id) + "</Name><Condition><SensName>" + sensorPattern +
         "</SensName></Condition><Action><PopupEnable>1</PopupEnable><AlarmPopupMsg>"
         "%SENSORNAME% %VALUE% #%ALARM_ID%</AlarmPopupMsg></Action></Rule>";
}

// A service in a folder of its own with `rules` alert rules, `matching` of them matching the
// benchmark's trap, the alarm table on or off, and optionally a table file to start with.
class Service {
 public:
  Service(const std::string& binary, int rules, int matching, bool tracking,
          const std::string& alarmTable = {})
      : folder_(fs::temp_directory_path() / ("korvane-alarmbench-" + std::to_string(::getpid()))),
        trapPort_(FreeLoopbackPort(SOCK_DGRAM)) {
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    fs::copy_file(binary, folder_ + "/Korvane2_srv");
    std::ofstream(folder_ + "/Korvane2_srv.ini")
        << "[GENERAL]\nControlPort=0\nSnmpPort=" << trapPort_
        << "\nRefAddr=127.0.0.1\nTsrSmsIP=127.0.0.1\nLogFileCount=1000\nAlarmTracking="
        << (tracking ? 1 : 0) << "\n";
    std::ofstream file(folder_ + "/Korvane2_srv.xml");
    file << "<?xml version=\"1.0\" encoding=\"utf-8\"?><Rules>";
    for (int i = 1; i <= rules; ++i) {
      file << AlertRule(i, i <= matching ? "temp*" : "probe-" + std::to_string(i) + "*");
    }
    file << "</Rules>";
    if (!alarmTable.empty()) {
      std::ofstream(folder_ + "/Korvane2_srv.alarms.xml") << alarmTable;
    }
  }
  ~Service() {
    if (process_) {
      process_->Stop(SIGTERM, std::chrono::minutes(5));
    }
    fs::remove_all(folder_);
  }

  void Start() {
    testing::ChildProcess::Options options;
    options.Output = testing::ChildProcess::Stream::kDiscard;
    options.Errors = testing::ChildProcess::Stream::kDiscard;
    process_ = std::make_unique<testing::ChildProcess>(
        std::vector<std::string>{folder_ + "/Korvane2_srv"}, std::move(options));
    // The control port is the one the service picked (port 0): the log names it.
    constexpr char kListening[] = "Control Server: Listen on port ";
    std::string log;
    while (CountIn(log = Log(), "SNMP traps receiver is running") == 0 ||
           CountIn(log, kListening) == 0) {
      process_->WaitForExit(std::chrono::milliseconds(5));
      if (!process_->Running()) {
        std::fprintf(stderr, "alarm_bench: the service did not start (see %s)\n", folder_.c_str());
        std::exit(1);
      }
    }
    controlPort_ = std::atoi(log.c_str() + log.find(kListening) + std::strlen(kListening));
  }

  // Traps logged so far, rotated logs included.
  long Logged() const {
    long count = 0;
    for (const auto& entry : fs::directory_iterator(folder_)) {
      if (entry.path().extension() == ".log") {
        count += CountIn(ReadAll(entry.path()), "SENSOR TRAP received");
      }
    }
    return count;
  }
  std::string Log() const { return ReadAll(folder_ + "/Korvane2_srv.log"); }
  int ControlPort() const { return controlPort_; }
  int TrapPort() const { return trapPort_; }

 private:
  std::string folder_;
  int controlPort_ = 0;
  int trapPort_;
  std::unique_ptr<testing::ChildProcess> process_;
};

// Sends `count` traps as fast as possible, taking `packets` in turn, and waits until the
// service has logged them (or stopped logging for 1.5 s); the logged rate from the first send
// to the last line.
double Blast(Service& service, const std::vector<std::vector<uint8_t>>& packets, int count) {
  const long before = service.Logged();
  const auto start = Clock::now();
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(static_cast<uint16_t>(service.TrapPort()));
  target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  for (int i = 0; i < count; ++i) {
    const std::vector<uint8_t>& packet = packets[static_cast<size_t>(i) % packets.size()];
    ::sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&target),
             sizeof target);
  }
  ::close(fd);
  long seen = service.Logged() - before;
  auto lastGrowth = Clock::now();
  while (seen < count && Clock::now() - lastGrowth < std::chrono::milliseconds(1500)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const long now = service.Logged() - before;
    if (now != seen) {
      seen = now;
      lastGrowth = Clock::now();
    }
  }
  return static_cast<double>(seen) /
         std::max(std::chrono::duration<double>(lastGrowth - start).count(), 1e-3);
}

// The saturated trap rate with the alarm table on and off, alternating, best of `blasts`
// each: 1,000 rules of which 10 match the trap, so that every trap concerns ten alarms and
// runs ten actions, as it would without the table. Two streams: the same alarm trap again and
// again (ten repeats per trap), and alarm and normal traps in turn (ten raises or ten clears
// per trap, each a history line and a change pushed).
void TrackingBenchmark(const std::string& binary, int count, int blasts) {
  const std::vector<std::vector<uint8_t>> repeats = {SensorTrapPacket("Temperature", 412)};
  const std::vector<std::vector<uint8_t>> transitions = {
      SensorTrapPacket("Temperature", 412), SensorTrapPacket("Temperature", 215, "normal")};
  std::printf(
      "\nSaturated trap rate, 1000 rules of which 10 match (best of %d blasts of %d "
      "traps, same run):\n",
      blasts, count);
  for (const auto* stream : {&repeats, &transitions}) {
    double best[2] = {0, 0};
    for (int round = 0; round < blasts; ++round) {
      for (const bool tracking : {false, true}) {
        Service service(binary, 1000, 10, tracking);
        service.Start();
        best[tracking ? 1 : 0] = std::max(best[tracking ? 1 : 0], Blast(service, *stream, count));
      }
    }
    std::printf("  %s:\n",
                stream == &repeats ? "one alarm trap repeated" : "alarm and normal traps in turn");
    std::printf("    alarm table off: %7.0f traps/s\n", best[0]);
    std::printf("    alarm table on:  %7.0f traps/s\n", best[1]);
    std::printf("    => on against off: %.3f (target >= 0.90)\n", best[1] / std::max(best[0], 1.0));
  }
}

// A new connection asks for the table: the seconds until the end of the list arrived, and
// how many alarms came.
void ListBenchmark(const std::string& binary, int count) {
  Service service(binary, 1, 1, true, OpenAlarmsXml(count, "rule 1"));
  service.Start();
  std::printf("\nAlarm table to a new client, %d open alarms:\n", count);
  for (int attempt = 1; attempt <= 3; ++attempt) {
    const auto start = Clock::now();
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(service.ControlPort()));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    const auto message = TControlCustom::Message(mkData, dcAlarmList, 0, nullptr, 0);
    const auto frame = TControlCustom::Frame(message.data(), message.size());
    ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
    TFrameAssembler frames;
    int listed = 0;
    bool ended = false;
    const auto deadline = start + std::chrono::seconds(30);
    while (!ended && Clock::now() < deadline) {
      pollfd ready{fd, POLLIN, 0};
      if (::poll(&ready, 1, 100) <= 0) {
        continue;
      }
      uint8_t buffer[65536];
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) {
        break;
      }
      frames.Feed(buffer, static_cast<size_t>(n), [&](const uint8_t* p, size_t length) {
        TMessageView view;
        if (TMessageView::Parse(p, length, view) && view.Kind == mkData) {
          listed += view.DataCode == dcAlarmListed ? 1 : 0;
          ended = ended || view.DataCode == dcAlarmListEnd;
        }
      });
    }
    ::close(fd);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("  attempt %d: %d of %d alarms, list complete %s after %.3f s (target < 1 s)\n",
                attempt, listed, count, ended ? "yes" : "NO", seconds);
  }
}

}  // namespace
}  // namespace korvane::bench

int main(int argc, char** argv) {
  using namespace korvane::bench;
  const std::string option = argc > 1 ? argv[1] : "";
  const std::string binary = KORVANE_SERVICE_BINARY;
  if (option == "--quick") {
    TrackingBenchmark(binary, 500, 1);
    ListBenchmark(binary, 500);
    return 0;
  }
  TrackingBenchmark(binary, 30000, 3);
  ListBenchmark(binary, 10000);
  return 0;
}
