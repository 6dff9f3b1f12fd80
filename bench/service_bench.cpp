// Benchmarks of the service: trap ingestion against snmptrapd on the same stream, a burst,
// the latency from a trap to the pop-up at a client, and memory and load time with many
// rules and clients. Prints its figures; every packet goes to 127.0.0.1.
//
//   service_bench [--quick]      (--quick: small counts, to check that it works)
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "childprocess.h"
#include "controlcustom.h"
#include "frameassembler.h"
#include "messageview.h"
#include "trapstream.h"

namespace korvane::bench {
namespace {

using korvane::testing::ChildProcess;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

int FreePort(int type) {
  const int fd = ::socket(AF_INET, type, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  ::close(fd);
  return ntohs(a.sin_port);
}

// A program whose output the benchmark does not read.
std::unique_ptr<ChildProcess> Spawn(std::vector<std::string> words) {
  ChildProcess::Options options;
  options.Output = ChildProcess::Stream::kDiscard;
  options.Errors = ChildProcess::Stream::kDiscard;
  return std::make_unique<ChildProcess>(std::move(words), std::move(options));
}

// Occurrences of `needle` in the files of `folder` whose names start with `prefix` and end
// in ".log" (rotated logs included).
long Count(const std::string& folder, const std::string& prefix, const std::string& needle) {
  long count = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) != 0 || entry.path().extension() != ".log") {
      continue;
    }
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (size_t at = text.find(needle); at != std::string::npos;
         at = text.find(needle, at + needle.size())) {
      ++count;
    }
  }
  return count;
}

long PeakRssKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) {
      return std::stol(line.substr(6));
    }
  }
  return -1;
}

// A trap receiver under test: how many traps it has logged, and what to do around a step.
struct Receiver {
  std::string name;
  std::function<long()> logged;
  std::function<void()> beforeStep;  // e.g. clear the log
  std::function<void()> afterStep;   // e.g. stop, so that buffered lines reach the log
};

struct Step {
  int rate;
  long received;
  double seconds;  // from the first send to the last logged trap
};

// Sends `count` traps at `rate` and waits until the receiver has logged them or stopped.
Step Measure(const Receiver& receiver, const std::vector<uint8_t>& packet, int port, int count,
             int rate) {
  if (receiver.beforeStep) {
    receiver.beforeStep();
  }
  const auto start = Clock::now();
  SendTraps(packet, port, count, rate);
  long seen = receiver.logged();
  auto lastGrowth = Clock::now();
  while (seen < count && Clock::now() - lastGrowth < std::chrono::milliseconds(1500)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const long now = receiver.logged();
    if (now != seen) {
      seen = now;
      lastGrowth = Clock::now();
    }
  }
  const double seconds = std::chrono::duration<double>(lastGrowth - start).count();
  if (receiver.afterStep) {
    receiver.afterStep();
    seen = receiver.logged();
  }
  return {rate, seen, seconds};
}

struct Ingestion {
  int sustained = 0;     // highest offered rate with nothing lost
  double saturated = 0;  // highest rate at which traps were logged; lost ones do not count
};

Ingestion Ladder(const Receiver& receiver, const std::vector<uint8_t>& packet, int port, int count,
                 const std::vector<int>& rates) {
  Ingestion result;
  const auto loggedRate = [](const Step& step) {
    return static_cast<double>(step.received) / std::max(step.seconds, 1e-3);
  };
  for (int rate : rates) {
    // Each step lasts two seconds at least, so the socket buffer cannot hide a receiver that
    // falls behind.
    const int stepCount = std::max(count, 2 * rate);
    const Step step = Measure(receiver, packet, port, stepCount, rate);
    result.saturated = std::max(result.saturated, loggedRate(step));
    std::printf("  %-10s %7d/s offered: %6ld of %d logged, %6.0f/s\n", receiver.name.c_str(), rate,
                step.received, stepCount, loggedRate(step));
    if (step.received < stepCount) {
      break;
    }
    result.sustained = rate;
  }
  const Step blast = Measure(receiver, packet, port, count, 0);
  result.saturated = std::max(result.saturated, loggedRate(blast));
  std::printf("  %-10s as fast as possible: %ld of %d logged in %.2f s = %.0f/s\n",
              receiver.name.c_str(), blast.received, count, blast.seconds, loggedRate(blast));
  return result;
}

std::string AlertRule(int id, const std::string& sensorPattern) {
  return "<Rule><ID>" + std::to_string(id) +
         "</ID><ConditionType>0</ConditionType><ActionType>0</ActionType><Name>rule " +
         std::to_string(id) +
         "</Name><Condition><Edge>3</Edge><RangeValue>35.000000</RangeValue>"
         "<Range>0</Range><SensName>" +
         sensorPattern +
         "</SensName><DevName></DevName><MAC></MAC><IP></IP></Condition><Action><PopupEnable>1"
         "</PopupEnable><AlarmPopupMsg>%SENSORNAME% %VALUE%</AlarmPopupMsg><NormalPopupMsg>"
         "</NormalPopupMsg></Action></Rule>";
}

// A service in a folder of its own with `rules` alert rules, `matching` of them matching
// the benchmark's trap.
class Service {
 public:
  Service(const std::string& binary, int rules, int matching)
      : folder_(fs::temp_directory_path() / ("korvane-bench-" + std::to_string(::getpid()))),
        controlPort_(FreePort(SOCK_STREAM)),
        trapPort_(FreePort(SOCK_DGRAM)) {
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    fs::copy_file(binary, folder_ + "/Korvane2_srv");
    std::ofstream(folder_ + "/Korvane2_srv.ini")
        << "[GENERAL]\nControlPort=" << controlPort_ << "\nSnmpPort=" << trapPort_
        << "\nRefAddr=127.0.0.1\nTsrSmsIP=127.0.0.1\n";
    std::ofstream file(folder_ + "/Korvane2_srv.xml");
    file << "<?xml version=\"1.0\" encoding=\"utf-8\"?><Rules>";
    for (int i = 1; i <= rules; ++i) {
      file << AlertRule(i, i <= matching ? "temp*" : "probe-" + std::to_string(i) + "*");
    }
    file << "</Rules>";
  }
  ~Service() {
    process_.reset();  // stopped before its folder goes
    fs::remove_all(folder_);
  }

  // Starts the service; the seconds until its rules were all activated.
  double Start() {
    const auto start = Clock::now();
    process_ = Spawn({folder_ + "/Korvane2_srv"});
    while (Count(folder_, "Korvane2_srv", "Control Server: Listen on port") == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
  }

  Receiver AsReceiver() const {
    const std::string folder = folder_;
    return {"Korvane",
            [folder] { return Count(folder, "Korvane2_srv", "SENSOR TRAP received"); },
            [folder] {
              for (const auto& entry : fs::directory_iterator(folder)) {
                if (entry.path().extension() == ".log") {
                  fs::remove(entry.path());
                }
              }
            },
            {}};
  }

  pid_t Pid() const { return process_ ? process_->Pid() : -1; }
  int ControlPort() const { return controlPort_; }
  int TrapPort() const { return trapPort_; }

 private:
  std::string folder_;
  int controlPort_;
  int trapPort_;
  std::unique_ptr<ChildProcess> process_;
};

// A control-channel connection that announces itself and collects pop-ups.
class Client {
 public:
  explicit Client(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    const uint8_t type = 1;
    const auto message = TControlCustom::Message(mkClientType, 0, 0, &type, 1);
    const auto frame = TControlCustom::Frame(message.data(), message.size());
    ::send(fd_, frame.data(), frame.size(), MSG_NOSIGNAL);
  }
  ~Client() { ::close(fd_); }

  // Reads until a pop-up arrives; false after `timeout`.
  bool WaitForEvent(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
      if (events_ > 0) {
        --events_;
        return true;
      }
      pollfd ready{fd_, POLLIN, 0};
      if (::poll(&ready, 1, 10) <= 0) {
        continue;
      }
      uint8_t buffer[65536];
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) {
        return false;
      }
      frames_.Feed(buffer, static_cast<size_t>(n), [this](const uint8_t* p, size_t length) {
        TMessageView view;
        if (TMessageView::Parse(p, length, view) && view.Kind == mkData &&
            view.DataCode == dcEvent) {
          ++events_;
        }
      });
    }
    return false;
  }

 private:
  int fd_;
  TFrameAssembler frames_;
  int events_ = 0;
};

void IngestionBenchmark(const std::string& binary, int count, const std::vector<int>& rates) {
  const auto packet = SensorTrapPacket("Temperature", 412);
  for (int matching : {0, 10}) {
    std::printf("\nTrap ingestion, 1000 alert rules, %d matching, %d traps per step:\n", matching,
                count);
    Ingestion ours;
    {
      Service service(binary, 1000, matching);
      service.Start();
      ours = Ladder(service.AsReceiver(), packet, service.TrapPort(), count, rates);
    }
    const std::string folder =
        fs::temp_directory_path() / ("korvane-snmptrapd-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    std::ofstream(folder + "/snmptrapd.conf") << "disableAuthorization yes\n"
                                                 "serverRecvBuf 4194304\n";
    const int port = FreePort(SOCK_DGRAM);
    // snmptrapd buffers its log file: it runs for one step, and its count is read after it
    // stopped.
    std::unique_ptr<ChildProcess> trapd;
    const Receiver theirs{
        "snmptrapd", [folder] { return Count(folder, "traps", "32473.1.2.0.2"); },
        [&trapd, folder, port] {
          fs::remove(folder + "/traps.log");
          trapd = Spawn({"snmptrapd", "-f", "-n", "-m", "", "-M", "/dev/null", "-C", "-c",
                         folder + "/snmptrapd.conf", "-Lf", folder + "/traps.log",
                         "udp:127.0.0.1:" + std::to_string(port)});
          std::this_thread::sleep_for(std::chrono::milliseconds(300));
        },
        [&trapd] { trapd.reset(); }};
    const Ingestion reference = Ladder(theirs, packet, port, count, rates);
    fs::remove_all(folder);
    std::printf(
        "  => sustained without loss: Korvane %d/s, snmptrapd %d/s (ratio %.2f)\n", ours.sustained,
        reference.sustained,
        reference.sustained > 0 ? static_cast<double>(ours.sustained) / reference.sustained : 0.0);
    std::printf("  => saturated: Korvane %.0f/s, snmptrapd %.0f/s (ratio %.2f)\n", ours.saturated,
                reference.saturated,
                reference.saturated > 0 ? ours.saturated / reference.saturated : 0.0);
  }
}

void BurstBenchmark(const std::string& binary, int count) {
  Service service(binary, 1000, 0);
  service.Start();
  const Step step = Measure(service.AsReceiver(), SensorTrapPacket("Temperature", 1),
                            service.TrapPort(), count, 0);
  std::printf("\nBurst: %d traps sent as fast as possible, %ld received and logged (%.2f s)\n",
              count, step.received, step.seconds);
}

void LatencyBenchmark(const std::string& binary, int count) {
  Service service(binary, 1000, 1);
  service.Start();
  Client client(service.ControlPort());
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto packet = SensorTrapPacket("Temperature", 250);
  std::vector<double> micros;
  for (int i = 0; i < count; ++i) {
    const auto sent = Clock::now();
    SendTraps(packet, service.TrapPort(), 1, 0);
    if (client.WaitForEvent(std::chrono::seconds(2))) {
      micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - sent).count());
    }
    std::this_thread::sleep_until(sent + std::chrono::milliseconds(10));  // 100 traps/s
  }
  std::sort(micros.begin(), micros.end());
  if (micros.empty()) {
    std::printf("\nLatency: no pop-up arrived\n");
    return;
  }
  std::printf(
      "\nLatency trap -> dcEvent at 100 traps/s, 1000 rules: %zu of %d arrived, "
      "median %.0f us, p99 %.0f us, max %.0f us\n",
      micros.size(), count, micros[micros.size() / 2],
      micros[std::min(micros.size() - 1, micros.size() * 99 / 100)], micros.back());
}

void MemoryBenchmark(const std::string& binary, int rules, int clients) {
  Service service(binary, rules, 0);
  const double load = service.Start();
  std::vector<std::unique_ptr<Client>> connected;
  for (int i = 0; i < clients; ++i) {
    connected.push_back(std::make_unique<Client>(service.ControlPort()));
  }
  // Let the transfer of the rule list run a while to all of them.
  std::this_thread::sleep_for(std::chrono::seconds(5));
  std::printf(
      "\nMemory: %d rules, %d clients: started and listening after %.2f s, "
      "peak RSS %ld kB\n",
      rules, clients, load, PeakRssKb(service.Pid()));
}

}  // namespace
}  // namespace korvane::bench

int main(int argc, char** argv) {
  using namespace korvane::bench;
  const bool quick = argc > 1 && std::string(argv[1]) == "--quick";
  const std::string binary = KORVANE_SERVICE_BINARY;
  if (quick) {
    IngestionBenchmark(binary, 500, {1000});
    LatencyBenchmark(binary, 20);
    MemoryBenchmark(binary, 200, 5);
    return 0;
  }
  IngestionBenchmark(binary, 20000, {5000, 10000, 20000, 30000, 40000, 60000, 80000, 110000});
  BurstBenchmark(binary, 20000);
  LatencyBenchmark(binary, 1000);
  MemoryBenchmark(binary, 10000, 50);
  return 0;
}
