// Benchmarks of the service: the saturated trap rate with few and many rules against
// snmptrapd on the same stream, the highest rate without loss of both, memory and stop time
// after a flood, a burst, the latency from a trap to the pop-up at a client, the rule list
// transfer to one and to many new connections, and a burst of rule adds from a logged-in
// client. Prints its figures; every packet goes to 127.0.0.1.
//
// Each receiver (the service, snmptrapd) runs pinned to one core, the same for both, and this
// program sends from another: figures from an unpinned run on a busy machine flatter
// whichever receiver the scheduler favours. snmptrapd runs in its fastest set-up (a short
// output format, no MIBs, no name lookups, no authorization, a 4 MiB receive buffer).
//
//   service_bench [--quick] [--only SECTION,...] [--service PATH] [--cpus RECEIVER,SENDER]
//     --quick:   small counts, to check that it works
//     --only:    saturation, ladder, flood, burst, latency, transfer, adds (default: all but
//                ladder, which takes minutes)
//     --service: the service program to measure (default: the one built with this)
//     --cpus:    the cores of the receivers and of the sender (default 1,0 when there are two)
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "benchtools.h"
#include "childprocess.h"
#include "controlcustom.h"
#include "frameassembler.h"
#include "logcounter.h"
#include "messageview.h"
#include "passwd.h"
#include "rule.h"
#include "trapstream.h"

namespace korvane::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The core the receivers run on, -1: anywhere.
int receiverCpu = -1;

// Starts `argv` with its output thrown away, on the receivers' core; stopped and reaped when
// the pointer goes.
std::unique_ptr<testing::ChildProcess> Spawn(std::vector<std::string> argv) {
  if (receiverCpu >= 0) {
    argv.insert(argv.begin(), {"taskset", "-c", std::to_string(receiverCpu)});
  }
  testing::ChildProcess::Options options;
  options.Output = testing::ChildProcess::Stream::kDiscard;
  options.Errors = testing::ChildProcess::Stream::kDiscard;
  return std::make_unique<testing::ChildProcess>(std::move(argv), std::move(options));
}

// SIGTERM, and waits for the exit (a flooded service may take long to drain its queue).
void Stop(std::unique_ptr<testing::ChildProcess>& process) {
  if (process) {
    process->Stop(SIGTERM, std::chrono::minutes(10));
    process.reset();
  }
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
  double seconds;  // from the first send to the last logged trap, or to the last sent
};

// Sends `count` traps at `rate` and waits until the receiver has logged them or stopped.
Step Measure(const Receiver& receiver, const std::vector<uint8_t>& packet, int port, int count,
             int rate) {
  if (receiver.beforeStep) {
    receiver.beforeStep();
  }
  const auto start = Clock::now();
  const double sending = SendTraps(packet, port, count, rate);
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
  // A receiver that writes its log only when it stops (snmptrapd) shows no growth: it was
  // busy for the sending at least.
  const double seconds =
      std::max(std::chrono::duration<double>(lastGrowth - start).count(), sending);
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
        controlPort_(FreeLoopbackPort(SOCK_STREAM)),
        trapPort_(FreeLoopbackPort(SOCK_DGRAM)) {
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    fs::copy_file(binary, folder_ + "/Korvane2_srv");
    std::ofstream(folder_ + "/Korvane2_srv.ini")
        << "[GENERAL]\nControlPort=" << controlPort_ << "\nSnmpPort=" << trapPort_
        << "\nRefAddr=127.0.0.1\nTsrSmsIP=127.0.0.1\nLogFileCount=1000\n"
        // The benchmark logs in with the built-in password over TCP, as in a build tree.
        << "AllowBuiltInPassword=1\n";
    std::ofstream file(folder_ + "/Korvane2_srv.xml");
    file << "<?xml version=\"1.0\" encoding=\"utf-8\"?><Rules>";
    for (int i = 1; i <= rules; ++i) {
      file << AlertRule(i, i <= matching ? "temp*" : "probe-" + std::to_string(i) + "*");
    }
    file << "</Rules>";
  }
  ~Service() {
    Stop();
    fs::remove_all(folder_);
  }

  // SIGTERM, and waits for the exit.
  void Stop() { bench::Stop(process_); }

  // The line the service logs when it stops, or a note that there is none.
  std::string StopLine() const {
    std::ifstream in(folder_ + "/Korvane2_srv.log", std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
      const size_t at = line.find("Service stopping: ");
      if (at != std::string::npos) {
        return line.substr(at, line.find('\r') - at);
      }
    }
    return "no stop line";
  }

  // Starts the service; the seconds until its rules were all activated.
  double Start() {
    const auto start = Clock::now();
    process_ = Spawn({folder_ + "/Korvane2_srv"});
    while (Count(folder_, "Korvane2_srv", "Control Server: Listen on port") == 0) {
      // The wait ends early when the service does: a benchmark without it would wait for ever.
      process_->WaitForExit(std::chrono::milliseconds(5));
      if (!process_->Running()) {
        std::fprintf(stderr, "service_bench: the service did not start (see %s)\n",
                     folder_.c_str());
        std::exit(1);
      }
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
  }

  Receiver AsReceiver() const {
    const std::string folder = folder_;
    auto counter = std::make_shared<LogCounter>(folder, "Korvane2_srv", "SENSOR TRAP received");
    return {"Korvane", [counter] { return counter->Count(); }, [counter] { counter->Reset(); }, {}};
  }

  pid_t Pid() const { return process_ ? process_->Pid() : -1; }
  int ControlPort() const { return controlPort_; }
  int TrapPort() const { return trapPort_; }

 private:
  std::string folder_;
  int controlPort_;
  int trapPort_;
  std::unique_ptr<testing::ChildProcess> process_;
};

// A control-channel connection that announces itself, follows the rule list transfer and
// collects pop-ups.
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

  // Answers the challenge with `password`; true when the service let it in.
  bool Login(const std::string& password) {
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (challenge_.empty() && Clock::now() < deadline && Pump(10)) {
    }
    const auto response = MakeResponse(challenge_, PasswordKey(password));
    if (!response) {
      return false;
    }
    Send(mkLogin, 0, 0, response->data(), response->size());
    while (loginResult_ < 0 && Clock::now() < deadline && Pump(10)) {
    }
    return loginResult_ == 0;
  }

  void Send(uint16_t kind, int32_t code, int32_t value, const void* body, size_t length) {
    const auto message = TControlCustom::Message(kind, code, value, body, length);
    const auto frame = TControlCustom::Frame(message.data(), message.size());
    size_t sent = 0;
    while (sent < frame.size()) {
      // The service's answers must keep flowing while a long request stream goes out.
      pollfd ready{fd_, POLLOUT | POLLIN, 0};
      ::poll(&ready, 1, 100);
      if ((ready.revents & POLLIN) != 0 && !Pump(0)) {
        return;
      }
      if ((ready.revents & POLLOUT) != 0) {
        const ssize_t n =
            ::send(fd_, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
          sent += static_cast<size_t>(n);
        }
      }
    }
  }

  // Reads until a pop-up arrives; false after `timeout`.
  bool WaitForEvent(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
      if (events_ > 0) {
        --events_;
        return true;
      }
      if (!Pump(10)) {
        return false;
      }
    }
    return false;
  }

  // Reads what arrives within `waitMs`; false when the connection is closed.
  bool Pump(int waitMs) {
    pollfd ready{fd_, POLLIN, 0};
    if (::poll(&ready, 1, waitMs) <= 0) {
      return true;
    }
    uint8_t buffer[65536];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) {
      return false;
    }
    const auto now = Clock::now();
    frames_.Feed(buffer, static_cast<size_t>(n), [this, now](const uint8_t* p, size_t length) {
      TMessageView view;
      if (!TMessageView::Parse(p, length, view)) {
        return;
      }
      if (view.Kind == mkChallenge) {
        challenge_.assign(reinterpret_cast<const char*>(view.Body), view.BodyLength);
      } else if (view.Kind == mkLogin && view.BodyLength >= 4) {
        std::memcpy(&loginResult_, view.Body, 4);
      }
      if (view.Kind != mkData) {
        return;
      }
      if (view.DataCode == dcEvent) {
        ++events_;
        eventTimes_.push_back(now);
      } else if (view.DataCode == dcRuleAdd && !synced_) {
        ++rulesReceived_;
      } else if (view.DataCode == dcRuleAdd) {
        announcements_.push_back(now);
      } else if (view.DataCode == dcSyncState && view.Value != csSyncing) {
        synced_ = true;
      } else if (view.DataCode == dcRequestResult) {
        ++answers_;
        if (view.BodyLength > 1) {
          ++failedAnswers_;
        }
      }
    });
    return true;
  }

  // The final report of the rule list transfer has arrived.
  bool Synced() const { return synced_; }
  int RulesReceived() const { return rulesReceived_; }
  // When each pop-up arrived.
  const std::vector<Clock::time_point>& EventTimes() const { return eventTimes_; }
  // When each rule added after the transfer was announced.
  const std::vector<Clock::time_point>& Announcements() const { return announcements_; }
  int Answers() const { return answers_; }
  int FailedAnswers() const { return failedAnswers_; }

 private:
  int fd_;
  TFrameAssembler frames_;
  int events_ = 0;
  int rulesReceived_ = 0;
  bool synced_ = false;
  std::string challenge_;
  int32_t loginResult_ = -1;
  std::vector<Clock::time_point> eventTimes_;
  std::vector<Clock::time_point> announcements_;
  int answers_ = 0;
  int failedAnswers_ = 0;
};

// snmptrapd in its fastest set-up, as the reference receiver. It buffers its log file, so it
// runs for one step at a time and its count is read after it stopped.
class Snmptrapd {
 public:
  Snmptrapd()
      : folder_(fs::temp_directory_path() / ("korvane-snmptrapd-" + std::to_string(::getpid()))),
        port_(FreeLoopbackPort(SOCK_DGRAM)) {
    fs::create_directories(folder_);
    std::ofstream(folder_ + "/snmptrapd.conf") << "disableAuthorization yes\n"
                                                  "serverRecvBuf 4194304\n";
  }
  ~Snmptrapd() {
    Stop(process_);
    fs::remove_all(folder_);
  }

  Receiver AsReceiver() {
    return {"snmptrapd", [this] { return Count(folder_, "traps", "32473.1.2.0.2"); },
            [this] {
              fs::remove(folder_ + "/traps.log");
              process_ = Spawn({"snmptrapd", "-f", "-n", "-m", "", "-M", "/dev/null", "-F",
                                "%B %v\n", "-C", "-c", folder_ + "/snmptrapd.conf", "-Lf",
                                folder_ + "/traps.log", "udp:127.0.0.1:" + std::to_string(port_)});
              std::this_thread::sleep_for(std::chrono::milliseconds(300));
            },
            [this] { Stop(process_); }};
  }
  int Port() const { return port_; }

 private:
  std::string folder_;
  int port_;
  std::unique_ptr<testing::ChildProcess> process_;
};

// The best rate at which `receiver` logged `count` traps sent as fast as possible, over
// `blasts` tries; traps lost on the way do not count.
double Saturated(const Receiver& receiver, const std::vector<uint8_t>& packet, int port, int count,
                 int blasts) {
  double best = 0;
  for (int i = 0; i < blasts; ++i) {
    const Step step = Measure(receiver, packet, port, count, 0);
    best = std::max(best, static_cast<double>(step.received) / std::max(step.seconds, 1e-3));
    std::printf("    %s blast %d: %ld of %d logged in %.3f s\n", receiver.name.c_str(), i + 1,
                step.received, count, step.seconds);
  }
  return best;
}

// The saturated rate with few and with many rules that the trap does not match, with a few
// that it matches, and snmptrapd's, one after the other on the same stream.
void SaturationBenchmark(const std::string& binary, int count, int blasts, int manyRules) {
  const auto packet = SensorTrapPacket("Temperature", 412);
  std::printf("\nSaturated trap rate (best of %d blasts of %d traps, same stream, same run):\n",
              blasts, count);
  struct Setup {
    int rules;
    int matching;
  };
  const Setup setups[] = {{10, 0}, {1000, 0}, {manyRules, 0}, {1000, 10}};
  double rates[std::size(setups)] = {};
  for (size_t i = 0; i < std::size(setups); ++i) {
    Service service(binary, setups[i].rules, setups[i].matching);
    service.Start();
    rates[i] = Saturated(service.AsReceiver(), packet, service.TrapPort(), count, blasts);
    std::printf("  Korvane   %6d alert rules, %2d matching: %7.0f traps/s\n", setups[i].rules,
                setups[i].matching, rates[i]);
  }
  Snmptrapd trapd;
  const double reference = Saturated(trapd.AsReceiver(), packet, trapd.Port(), count, blasts);
  std::printf("  snmptrapd                                 %7.0f traps/s\n", reference);
  std::printf("  => %d rules against 10 rules: %.2f (target >= 0.90)\n", manyRules,
              rates[2] / std::max(rates[0], 1.0));
  std::printf("  => 1000 rules against snmptrapd: %.1fx (target >= 10)\n",
              rates[1] / std::max(reference, 1.0));
}

// Traps as fast as the sender can for `duration` at 1,000 rules of which 10 match (each
// match writes its log lines, so the service falls behind and traps queue up); then SIGTERM
// at once. Peak memory, and how promptly the service stops with traps queued.
void FloodBenchmark(const std::string& binary, std::chrono::seconds duration) {
  Service service(binary, 1000, 10);
  service.Start();
  const long sent = FloodTraps(SensorTrapPacket("Temperature", 412), service.TrapPort(), duration);
  const long logged = service.AsReceiver().logged();
  const auto stopStart = Clock::now();
  const long peak = PeakRssKb(service.Pid());
  service.Stop();
  const double stopSeconds = std::chrono::duration<double>(Clock::now() - stopStart).count();
  std::printf(
      "\nFlood of %lld s, 1000 rules, 10 matching: %ld traps sent, %ld logged during the flood, "
      "peak RSS %ld kB; SIGTERM right after: stopped in %.2f s, %s\n",
      static_cast<long long>(duration.count()), sent, logged, peak, stopSeconds,
      service.StopLine().c_str());
}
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
    Snmptrapd trapd;
    const Ingestion reference = Ladder(trapd.AsReceiver(), packet, trapd.Port(), count, rates);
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

// Traps at `rate` from a sender thread, each stamped as it leaves, while a client takes the
// pop-ups of the one rule (among 1,000) that matches; pop-up k answers trap k.
void LatencyBenchmark(const std::string& binary, int count, int rate) {
  Service service(binary, 1000, 1);
  service.Start();
  Client client(service.ControlPort());
  const auto synced = Clock::now() + std::chrono::seconds(30);
  while (!client.Synced() && Clock::now() < synced && client.Pump(10)) {
  }
  const auto packet = SensorTrapPacket("Temperature", 250);
  std::vector<Clock::time_point> sent(static_cast<size_t>(count));
  std::thread sender([&] {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(static_cast<uint16_t>(service.TrapPort()));
    target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i) {
      std::this_thread::sleep_until(start + std::chrono::microseconds(1'000'000LL * i / rate));
      sent[static_cast<size_t>(i)] = Clock::now();
      ::sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&target),
               sizeof target);
    }
    ::close(fd);
  });
  const auto deadline =
      Clock::now() + std::chrono::milliseconds(1000LL * count / rate) + std::chrono::seconds(5);
  while (static_cast<int>(client.EventTimes().size()) < count && Clock::now() < deadline &&
         client.Pump(5)) {
  }
  sender.join();
  std::vector<double> micros;
  for (size_t i = 0; i < client.EventTimes().size() && i < sent.size(); ++i) {
    micros.push_back(
        std::chrono::duration<double, std::micro>(client.EventTimes()[i] - sent[i]).count());
  }
  std::sort(micros.begin(), micros.end());
  if (micros.empty()) {
    std::printf("\nLatency: no pop-up arrived\n");
    return;
  }
  std::printf(
      "\nLatency trap -> dcEvent at %d traps/s, 1000 rules: %zu of %d arrived, "
      "median %.0f us, p99 %.0f us, max %.0f us (target p99 < 1000 us)\n",
      rate, micros.size(), count, micros[micros.size() / 2],
      micros[std::min(micros.size() - 1, micros.size() * 99 / 100)], micros.back());
}

// A logged-in client sends `count` rule adds as fast as it can: how long the engine takes
// for them, the longest pause between two announcements (a store that holds up the engine
// shows there) and when the last answer (sent once its store is done) arrived.
void AddsBenchmark(const std::string& binary, int count) {
  Service service(binary, 0, 0);
  service.Start();
  Client admin(service.ControlPort());
  if (!admin.Login("qopel")) {
    std::printf("\nRule adds: the login failed\n");
    return;
  }
  const auto synced = Clock::now() + std::chrono::seconds(10);
  while (!admin.Synced() && Clock::now() < synced && admin.Pump(10)) {
  }
  TRule rule(nullptr);
  rule.Name = "Added by the benchmark";
  const std::vector<uint8_t> record = rule.Bytes();
  const auto start = Clock::now();
  for (int i = 0; i < count; ++i) {
    admin.Send(mkData, dcRuleAdd, 0, record.data(), record.size());
  }
  const double sending = std::chrono::duration<double>(Clock::now() - start).count();
  const auto deadline = Clock::now() + std::chrono::seconds(300);
  // A service that answers requests answers each; one that does not is done at the last
  // announcement.
  auto quiet = Clock::now();
  size_t seen = 0;
  while (Clock::now() < deadline && (admin.Answers() < count) &&
         Clock::now() - quiet < std::chrono::seconds(5)) {
    admin.Pump(10);
    if (admin.Announcements().size() + static_cast<size_t>(admin.Answers()) != seen) {
      seen = admin.Announcements().size() + static_cast<size_t>(admin.Answers());
      quiet = Clock::now();
    }
  }
  const auto& times = admin.Announcements();
  double longest = 0;
  for (size_t i = 1; i < times.size(); ++i) {
    longest = std::max(longest,
                       std::chrono::duration<double, std::milli>(times[i] - times[i - 1]).count());
  }
  const double announced =
      times.empty() ? 0 : std::chrono::duration<double>(times.back() - start).count();
  std::printf(
      "\nRule adds: %d sent by a logged-in client in %.2f s; %zu announced, the last after "
      "%.2f s, longest pause between two %.0f ms; %d answered (%d with an error), the last "
      "after %.2f s\n",
      count, sending, times.size(), announced, longest, admin.Answers(), admin.FailedAnswers(),
      std::chrono::duration<double>(quiet - start).count());
}

// The rule list transfer: to one new connection, then to `clients` connections at once,
// each reading as fast as it can; and the service's peak memory.
void TransferBenchmark(const std::string& binary, int rules, int clients) {
  Service service(binary, rules, 0);
  const double load = service.Start();
  const auto transfer = [&service](int count) {
    std::vector<std::unique_ptr<Client>> connected;
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i) {
      connected.push_back(std::make_unique<Client>(service.ControlPort()));
    }
    const auto deadline = start + std::chrono::seconds(120);
    int synced = 0;
    while (synced < count && Clock::now() < deadline) {
      synced = 0;
      for (const auto& client : connected) {
        if (!client->Synced()) {
          client->Pump(1);
        }
        synced += client->Synced() ? 1 : 0;
      }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    long received = 0;
    for (const auto& client : connected) {
      received += client->RulesReceived();
    }
    std::printf("  %2d connection(s): %d of %d had the whole list after %.2f s (%ld rules)\n",
                count, synced, count, seconds, received);
  };
  std::printf("\nRule list transfer, %d rules (service started and listening after %.2f s):\n",
              rules, load);
  transfer(1);
  transfer(clients);
  std::printf("  peak RSS of the service %ld kB\n", PeakRssKb(service.Pid()));
}

}  // namespace
}  // namespace korvane::bench

int main(int argc, char** argv) {
  using namespace korvane::bench;
  bool quick = false;
  std::string only = "saturation,flood,burst,latency,transfer,adds";
  std::string binary = KORVANE_SERVICE_BINARY;
  int senderCpu = -1;
  if (std::thread::hardware_concurrency() >= 2) {
    receiverCpu = 1;
    senderCpu = 0;
  }
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--quick") {
      quick = true;
    } else if (option == "--ladder") {
      only += ",ladder";
    } else if (option == "--only" && i + 1 < argc) {
      only = argv[++i];
    } else if (option == "--service" && i + 1 < argc) {
      binary = argv[++i];
    } else if (option == "--cpus" && i + 1 < argc &&
               std::sscanf(argv[++i], "%d,%d", &receiverCpu, &senderCpu) == 2) {
    } else {
      std::fprintf(stderr,
                   "usage: service_bench [--quick] [--only SECTION,...] "
                   "[--service PATH] [--cpus RECEIVER,SENDER]\n");
      return 2;
    }
  }
  if (senderCpu >= 0) {
    PinToCpu(senderCpu);
  }
  std::printf("Receivers on core %d, sender on core %d; service %s\n", receiverCpu, senderCpu,
              binary.c_str());
  const auto wanted = [&only](const char* section) {
    return ("," + only + ",").find("," + std::string(section) + ",") != std::string::npos;
  };
  if (wanted("saturation")) {
    quick ? SaturationBenchmark(binary, 500, 1, 1000)
          : SaturationBenchmark(binary, 100000, 3, 10000);
  }
  if (wanted("ladder")) {
    IngestionBenchmark(
        binary, quick ? 2000 : 20000,
        quick ? std::vector<int>{1000, 2000}
              : std::vector<int>{5000, 10000, 20000, 40000, 60000, 80000, 100000, 120000, 150000});
  }
  if (wanted("flood")) {
    FloodBenchmark(binary, std::chrono::seconds(quick ? 2 : 60));
  }
  if (wanted("burst")) {
    BurstBenchmark(binary, quick ? 2000 : 20000);
  }
  if (wanted("latency")) {
    LatencyBenchmark(binary, quick ? 100 : 5000, 1000);
  }
  if (wanted("transfer")) {
    quick ? TransferBenchmark(binary, 200, 5) : TransferBenchmark(binary, 10000, 50);
  }
  if (wanted("adds")) {
    AddsBenchmark(binary, quick ? 100 : 3000);
  }
  return 0;
}
