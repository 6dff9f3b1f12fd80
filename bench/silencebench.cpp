// What the silence watch's polling costs: N simulated boxes (korvane_devsim, its own process)
// whose traps have stopped, watched by the service's engine in this process on a manual clock
// with TrapSilence=60. Once their silence has passed the engine polls them all in one round and
// raises "trap path broken" for each; a minute later it polls them again. What every poll read
// is offered to a trap rule on every sensor and input (PollConfirmAge is on), as the alarms of
// trap rules are checked. For both rounds it prints the wall time and this process's CPU time
// (the engine and the device library), the bytes one poll moves, and what that makes per hour
// for 1,000 boxes at the usual settings; and what noting a trap's box costs every trap.
//
// usage: korvane_silencebench DEVSIM [N]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <pugixml.hpp>

#include "alertcondition.h"
#include "controlserver.h"
#include "loopbacksocket.h"
#include "manualclock.h"
#include "rule.h"
#include "ruledata.h"
#include "rules.h"
#include "silencewatch.h"
#include "simulatorprocess.h"
#include "trapboxes.h"
#include "velmarapi.h"

namespace {

using namespace korvane;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The bytes of one values request as the library sends it, and of the box's answer.
struct TPollBytes {
  size_t Request = 0;
  size_t Answer = 0;
};

TPollBytes MeasurePoll(const std::string& address, int port) {
  boost::asio::io_context io;
  boost::asio::ip::tcp::socket socket(io);
  socket.connect({boost::asio::ip::make_address_v4(address), static_cast<unsigned short>(port)});
  const std::string request = "GET /values.xml HTTP/1.1\r\nHost: " + address + ":" +
                              std::to_string(port) + "\r\nConnection: close\r\n\r\n";
  boost::asio::write(socket, boost::asio::buffer(request));
  std::string answer;
  boost::system::error_code ended;
  boost::asio::read(socket, boost::asio::dynamic_buffer(answer), ended);
  return {request.size(), answer.size()};
}

// The engine in this process, on its own thread; jobs run on that thread.
class TBenchEngine {
 public:
  TBenchEngine(const std::string& executable, TManualClock& clock)
      : clock_(clock), guard_(boost::asio::make_work_guard(io_)) {
    engine_ = std::make_unique<TRules>(io_, executable, clock_);
    engine_->Server().Start();
    runner_ = std::thread([this] { io_.run(); });
  }
  ~TBenchEngine() {
    io_.stop();
    runner_.join();
    engine_.reset();
  }

  // Runs `job` on the engine's thread, after what the engine had queued, and waits for it.
  void OnEngine(const std::function<void(TRules&)>& job) {
    std::promise<void> done;
    boost::asio::post(io_, [&] {
      job(*engine_);
      done.set_value();
    });
    done.get_future().wait();
  }
  // Moves the clock second by second, each tick handled before the next move.
  void Advance(int seconds) {
    for (int i = 0; i < seconds; ++i) {
      clock_.Advance(1s);
      OnEngine([](TRules&) {});
    }
  }
  TSilenceWatch::TCounts Counts() {
    TSilenceWatch::TCounts counts;
    OnEngine([&counts](TRules& engine) { counts = engine.Silence().Counts(); });
    return counts;
  }

 private:
  TManualClock& clock_;
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_;
  std::unique_ptr<TRules> engine_;
  std::thread runner_;
};

struct TRound {
  double Wall = 0.0;
  double Cpu = 0.0;
  uint64_t Polled = 0;
  uint64_t Answered = 0;
};

// Moves the clock second by second until the next round starts (five seconds at most) and waits
// until it has polled `count` more boxes (or a minute has passed).
TRound Round(TBenchEngine& engine, int count) {
  const uint64_t before = engine.Counts().Polls;
  const uint64_t answeredBefore = engine.Counts().Answered;
  const double cpu = CpuSeconds();
  const auto start = Clock::now();
  TSilenceWatch::TCounts counts = engine.Counts();
  for (int second = 0; second < 5 && counts.Polls == before; ++second) {
    engine.Advance(1);
    counts = engine.Counts();
  }
  while (counts.Polls < before + static_cast<uint64_t>(count) && Clock::now() - start < 60s) {
    std::this_thread::sleep_for(5ms);
    counts = engine.Counts();
  }
  return {std::chrono::duration<double>(Clock::now() - start).count(), CpuSeconds() - cpu,
          counts.Polls - before, counts.Answered - answeredBefore};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: korvane_silencebench DEVSIM [N]\n";
    return 2;
  }
  const int count = argc > 2 ? std::atoi(argv[2]) : 1000;

  testing::SimulatorProcess sim(
      argv[1], {"--generate", std::to_string(count), "--search-port", "0", "--no-coldstart"},
      std::chrono::seconds(30));
  if (static_cast<int>(sim.Devices().size()) != count) {
    std::cerr << "simulator listed " << sim.Devices().size() << " devices\n";
    return 1;
  }
  // It prints a line per request: unread, its output pipe would fill and stop it.
  sim.Process().ReadInBackground(testing::ChildProcess::Keep::kNothing);

  const auto folder = std::filesystem::temp_directory_path() /
                      ("korvane_silencebench-" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "Korvane2_srv.ini")
      << "[GENERAL]\nControlPort=0\nSnmpPort=" << testing::LoopbackSocket(SOCK_DGRAM).Port()
      << "\nTsrSmsIP=127.0.0.1\nRefAddr=127.0.0.1\nTrapSilence=60\nPollConfirmAge=300\n"
         "LogFileCount=100\n";
  {
    TRule rule(nullptr);
    rule.ID = 1;
    rule.Name = "Every point";
    static_cast<TAlertCondition&>(rule.Condition()).SensName = "*";
    pugi::xml_document rules;
    rule.StoreXml(rules.append_child("Rules"), "Rule");
    rules.save_file((folder / "Korvane2_srv.xml").c_str());
  }
  // The boxes as the service would have learned them, with the web ports the simulator took.
  TTrapBoxes boxes((folder / "Korvane2_srv.boxes.xml").string());
  for (const auto& device : sim.Devices()) {
    boxes.Add(device.Address, 0.0).Port = device.WebPort;
  }
  if (!boxes.Save()) {
    std::cerr << "cannot write " << boxes.Path() << "\n";
    return 1;
  }

  velmarapi::XmlStartup();
  TRound first;
  TRound next;
  double trapNs = 0.0;
  {
    TManualClock clock;
    TBenchEngine engine((folder / "Korvane2_srv").string(), clock);
    engine.Advance(59);
    if (engine.Counts().Polls != 0) {
      std::cerr << "boxes were polled before their silence had passed\n";
      return 1;
    }
    first = Round(engine, count);
    engine.Advance(57);
    next = Round(engine, count);
    // What every trap costs the watch: its box found and its times noted (on the engine's
    // thread, as the traps come).
    engine.OnEngine([&](TRules& rules) {
      std::vector<std::unique_ptr<TRuleData>> traps;
      for (const auto& device : sim.Devices()) {
        traps.push_back(std::make_unique<TRuleData>(esTrap, ekSensorTrap));
        traps.back()->IP = device.Address;
        traps.back()->MAC = "00:0a:59:00:00:01";
        traps.back()->DeviceName = "Box";
      }
      constexpr int kTraps = 1000000;
      const auto start = Clock::now();
      for (int i = 0; i < kTraps; ++i) {
        rules.Silence().TrapHeard(*traps[static_cast<size_t>(i) % traps.size()]);
      }
      trapNs = std::chrono::duration<double, std::nano>(Clock::now() - start).count() / kTraps;
    });
  }
  velmarapi::XmlShutdown();
  const TPollBytes bytes = MeasurePoll(sim.Devices()[0].Address, sim.Devices()[0].WebPort);
  std::filesystem::remove_all(folder);

  const auto perBox = [count](double seconds) { return seconds * 1e6 / count; };
  std::printf("Silence watch, %d boxes silent past TrapSilence=60 s, polled in one round each:\n",
              count);
  std::printf(
      "  first round: %llu of %d boxes polled (%llu answered, each raising \"trap path "
      "broken\"): %.2f s wall, %.0f ms CPU (%.0f us a box)\n",
      static_cast<unsigned long long>(first.Polled), count,
      static_cast<unsigned long long>(first.Answered), first.Wall, first.Cpu * 1e3,
      perBox(first.Cpu));
  std::printf(
      "  next round:  %llu of %d boxes polled again (their alarms seen again): %.2f s "
      "wall, %.0f ms CPU (%.0f us a box)\n",
      static_cast<unsigned long long>(next.Polled), count, next.Wall, next.Cpu * 1e3,
      perBox(next.Cpu));
  std::printf("  one poll: %zu bytes to the box, %zu bytes back (plus TCP set-up)\n", bytes.Request,
              bytes.Answer);
  std::printf("  every trap received: %.0f ns for the watch to note it (%d boxes known)\n", trapNs,
              count);
  // A box is polled once per period while it is silent (TrapSilence) or has a trap rule's
  // alarm open (PollConfirmAge); boxes whose traps come are not polled at all.
  const double cpuPerPoll = next.Cpu / count;
  const double bytesPerPoll = static_cast<double>(bytes.Request + bytes.Answer);
  for (const auto& [what, period] : {std::pair<const char*, double>{"TrapSilence=3600", 3600.0},
                                     {"PollConfirmAge=300", 300.0}}) {
    const double pollsPerSecond = 1000.0 / period;
    std::printf("  1,000 boxes all polled at %s: %.2f polls/s, %.0f ms CPU and %.1f MB an hour\n",
                what, pollsPerSecond, pollsPerSecond * 3600.0 * cpuPerPoll * 1e3,
                pollsPerSecond * 3600.0 * bytesPerPoll / 1e6);
  }
  return first.Polled == static_cast<uint64_t>(count) && next.Polled == first.Polled ? 0 : 1;
}
