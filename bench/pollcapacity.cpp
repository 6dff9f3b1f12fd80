// Polling capacity: one device watchdog over N simulated devices at the 2-second period.
// korvane_devsim runs the devices in its own process; this process is the polling side as the
// service runs it: the engine's event loop with its one-second tick, the device watchdog, the
// device library and the service log (a real file). It reports per round whether the round
// finished inside the period, and this process's CPU time and peak RSS.
//
// usage: korvane_pollbench DEVSIM N [ROUNDS]
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include "datetime.h"
#include "devwdcondition.h"
#include "enginemessages.h"
#include "eventloop.h"
#include "global.h"
#include "logger.h"
#include "recordtypes.h"
#include "rule.h"
#include "ruleowner.h"
#include "simulatorprocess.h"
#include "threadentry.h"
#include "velmarapi.h"

namespace {

using namespace korvane;
using Clock = std::chrono::steady_clock;

// The engine's side of the rules, reduced to what a device watchdog uses.
class TBenchOwner : public TRuleOwner {
 public:
  // The loop is held by reference and must outlive the owner: rule logs, messages and the poster
  // all post through it.
  TBenchOwner(TEventLoop& loop, const std::string& logFile) : loop_(loop), logger_(logFile) {}

  void PostRuleLog(std::string line) override {
    // The line is heap-allocated and its pointer travels as wParam; the WM_RULE_LOG handler in
    // main takes it back into a unique_ptr and frees it.
    loop_.Post(WM_RULE_LOG, reinterpret_cast<intptr_t>(new std::string(std::move(line))), 0);
  }
  void PostMessage(uint32_t message, intptr_t wParam, intptr_t lParam) override {
    loop_.Post(message, wParam, lParam);
  }
  std::shared_ptr<TMessagePoster> Poster() override { return poster_; }
  void SendToAll(int32_t, int32_t, const uint8_t*, size_t) override {}
  double Now() const override { return ToDateTime(std::chrono::system_clock::now()); }
  const TGlobal& Global() const override { return global_; }
  int32_t RefPingState() const override { return 1; }
  const std::string& ServiceFolder() const override { return folder_; }
  // at() throws std::out_of_range for an id outside the table instead of reading past it.
  TThreadEntry& ThreadEntry(int threadId) override {
    return threads_.at(static_cast<size_t>(threadId));
  }

  // Every line written is counted here, and that count is the log_lines figure of the report.
  void Log(const std::string& line) {
    logger_.Log(line);
    ++lines_;
  }
  long Lines() const { return lines_; }

 private:
  TEventLoop& loop_;
  TLogger logger_;
  TGlobal global_;
  std::string folder_ = ".";
  std::array<TThreadEntry, kThreadTableSize> threads_{};
  long lines_ = 0;
  std::shared_ptr<TMessagePoster> poster_ = std::make_shared<TMessagePoster>(
      [this](uint32_t m, intptr_t w, intptr_t l) { loop_.Post(m, w, l); });
};

// Turns a timeval into seconds, e.g. {3, 250000} gives 3.25.
double Seconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: korvane_pollbench DEVSIM N [ROUNDS]\n";
    return 2;
  }
  const int count = std::atoi(argv[2]);
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 10;

  // The simulator is asked for exactly `count` generated devices; the listed devices are then
  // checked against that number.
  testing::SimulatorProcess sim(
      argv[1], {"--generate", std::to_string(count), "--search-port", "0", "--no-coldstart"},
      std::chrono::seconds(30));
  const auto& devices = sim.Devices();
  if (static_cast<int>(devices.size()) != count) {
    std::cerr << "simulator listed " << devices.size() << " devices\n";
    return 1;
  }
  // It prints a line per request: unread, its output pipe would fill and stop it.
  sim.Process().ReadInBackground(testing::ChildProcess::Keep::kNothing);

  // The folder has a fixed name, so an earlier run's log is removed and the file holds only this
  // run's lines.
  const auto folder = std::filesystem::temp_directory_path() / "korvane_pollbench";
  std::filesystem::create_directories(folder);
  const std::string logFile = (folder / "Korvane2_srv.log").string();
  std::filesystem::remove(logFile);

  velmarapi::XmlStartup();
  boost::asio::io_context io;
  // The work guard keeps io.run() from returning while no work is queued; only io.stop() in the
  // message handler ends the run.
  auto guard = boost::asio::make_work_guard(io);
  TEventLoop loop(io);
  TBenchOwner owner(loop, logFile);
  TRule rule(&owner);
  rule.Name = "Capacity";
  rule.SetConditionType(ctDevWD);
  // SetConditionType(ctDevWD) must come first: it is what makes the cast to TDevWDCondition valid.
  auto& watchdog = static_cast<TDevWDCondition&>(rule.Condition());
  for (const auto& device : devices) {
    watchdog.DevList.AddItem(device.Address, device.WebPort, 0);
  }
  watchdog.Period = 1;  // every 2 seconds
  watchdog.DelayValue = 0;

  std::vector<double> roundSeconds;
  int busy = 0;
  int failedDevices = 0;
  Clock::time_point roundStart;
  rusage before{};
  // The first handler takes posted messages, the second the timer's tick.
  loop.SetHandlers(
      [&](uint32_t message, intptr_t wParam, intptr_t lParam) {
        if (message == WM_RULE_LOG) {
          std::unique_ptr<std::string> line(reinterpret_cast<std::string*>(wParam));
          if (line->find("(busy)") != std::string::npos) {
            ++busy;
          }
          if (line->find(" failed ") != std::string::npos) {
            ++failedDevices;
          }
          owner.Log(*line);
        } else if (message == WM_DEVICES_DONE) {
          // `end` is worked out before HandleResult runs, so it compares against the watchdog's
          // thread id as it was when this result arrived.
          const bool end = wParam == -1 && static_cast<int>(lParam) == watchdog.ThreadId;
          // A wParam of -1 with the watchdog's thread id in lParam closes the round; when
          // HandleResult also returns -1, the library handle numbered lParam is closed here.
          if (watchdog.HandleResult(static_cast<int>(wParam), static_cast<int>(lParam)) == -1 &&
              wParam == -1) {
            velmarapi::XmlClose(static_cast<int>(lParam));
          }
          if (end) {
            roundSeconds.push_back(
                std::chrono::duration<double>(Clock::now() - roundStart).count());
            // Ends io.run() after the ROUNDS-th round, despite the work guard.
            if (static_cast<int>(roundSeconds.size()) == rounds) {
              io.stop();
            }
          }
        }
      },
      [&](int) {
        // A round is timed from the tick that moves ThreadId off -1, that is, the tick that
        // launched it, to its closing WM_DEVICES_DONE.
        const bool idle = watchdog.ThreadId == -1;
        watchdog.Tick(owner.Now());
        if (idle && watchdog.ThreadId != -1) {
          roundStart = Clock::now();
        }
      });
  watchdog.Activate(1, 1);
  // Taken after the simulator and the rule are set up, so the CPU figure covers polling only.
  getrusage(RUSAGE_SELF, &before);
  const auto wallStart = Clock::now();
  // Timer 1 every 1000 ms drives the tick handler and with it the watchdog.
  loop.SetTimer(1, 1000);
  io.run();
  const double wall = std::chrono::duration<double>(Clock::now() - wallStart).count();
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  velmarapi::XmlShutdown();

  // User plus system time of this process alone; the simulator's CPU is not in it. E.g. 1.2 s user
  // and 0.3 s system over 20 s wall gives cpu_percent 7.5.
  const double cpu = Seconds(after.ru_utime) - Seconds(before.ru_utime) + Seconds(after.ru_stime) -
                     Seconds(before.ru_stime);
  const double longest = *std::max_element(roundSeconds.begin(), roundSeconds.end());
  double sum = 0;
  for (double s : roundSeconds) {
    sum += s;
  }
  // Inside the period only if the slowest round took under 2 s and no log line said "(busy)"; e.g.
  // a 1.9 s maximum with no busy line gives yes and exit 0, anything else exit 3.
  const bool inPeriod = longest < 2.0 && busy == 0;
  // On Linux ru_maxrss is in kilobytes, so dividing by 1024 gives MiB.
  std::printf(
      "devices=%d rounds=%zu round_mean_s=%.3f round_max_s=%.3f busy_skips=%d failed_lines=%d "
      "inside_period=%s cpu_s=%.2f wall_s=%.2f cpu_percent=%.1f peak_rss_mib=%.1f "
      "log_lines=%ld\n",
      count, roundSeconds.size(), sum / static_cast<double>(roundSeconds.size()), longest, busy,
      failedDevices, inPeriod ? "yes" : "no", cpu, wall, 100.0 * cpu / wall,
      static_cast<double>(after.ru_maxrss) / 1024.0, owner.Lines());
  return inPeriod ? 0 : 3;
}
