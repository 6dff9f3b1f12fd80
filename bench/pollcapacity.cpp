// Polling capacity: one device watchdog over N simulated devices at the 2-second period.
// korvane_devsim runs the devices in its own process; this process is the polling side as the
// service runs it: the engine's event loop with its one-second tick, the device watchdog, the
// device library and the service log (a real file). It reports per round whether the round
// finished inside the period, and this process's CPU time and peak RSS.
//
// usage: korvane_pollbench DEVSIM N [ROUNDS]
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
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
#include "threadentry.h"
#include "velmarapi.h"

namespace {

using namespace korvane;
using Clock = std::chrono::steady_clock;

// The simulator as a child process: its stdin takes commands, its stdout gives the answers.
class TDevSim {
 public:
  TDevSim(const std::string& program, int devices) {
    int in[2];
    int out[2];
    if (pipe(in) != 0 || pipe(out) != 0) {
      std::exit(1);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string count = std::to_string(devices);
    std::vector<char*> argv = {const_cast<char*>(program.c_str()),
                               const_cast<char*>("--generate"),
                               const_cast<char*>(count.c_str()),
                               const_cast<char*>("--search-port"),
                               const_cast<char*>("0"),
                               const_cast<char*>("--no-coldstart"),
                               nullptr};
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
      std::cerr << "cannot start " << program << "\n";
      std::exit(1);
    }
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    commands_ = fdopen(in[1], "w");
    answers_ = fdopen(out[0], "r");
  }

  ~TDevSim() {
    std::fputs("quit\n", commands_);
    std::fclose(commands_);
    int status = 0;
    waitpid(pid_, &status, 0);
    if (drain_.joinable()) {
      drain_.join();
    }
    std::fclose(answers_);
  }

  // "address:port" of every device, from the simulator's list.
  std::vector<std::pair<std::string, int>> Devices() {
    std::fputs("list\n", commands_);
    std::fflush(commands_);
    std::vector<std::pair<std::string, int>> devices;
    char line[512];
    while (std::fgets(line, sizeof line, answers_) != nullptr) {
      std::string text(line);
      if (text.find("search port") != std::string::npos) {
        break;
      }
      std::istringstream in(text);
      std::string first, second, endpoint;
      in >> first >> second >> endpoint;  // "HH:MM:SS n address:port model ..." or "n ..."
      if (endpoint.find(':') == std::string::npos) {
        endpoint = second;
      }
      const size_t colon = endpoint.rfind(':');
      if (colon == std::string::npos || endpoint.rfind("127.", 0) != 0) {
        continue;
      }
      devices.emplace_back(endpoint.substr(0, colon), std::stoi(endpoint.substr(colon + 1)));
    }
    // The simulator prints a line per request: unread, its output pipe would fill and stop it.
    drain_ = std::thread([file = answers_] {
      char discard[4096];
      while (std::fgets(discard, sizeof discard, file) != nullptr) {
      }
    });
    return devices;
  }

  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = 0;
  FILE* commands_ = nullptr;
  FILE* answers_ = nullptr;
  std::thread drain_;
};

// The engine's side of the rules, reduced to what a device watchdog uses.
class TBenchOwner : public TRuleOwner {
 public:
  TBenchOwner(TEventLoop& loop, const std::string& logFile) : loop_(loop), logger_(logFile) {}

  void PostRuleLog(std::string line) override {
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
  TThreadEntry& ThreadEntry(int threadId) override {
    return threads_.at(static_cast<size_t>(threadId));
  }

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

  TDevSim sim(argv[1], count);
  const auto devices = sim.Devices();
  if (static_cast<int>(devices.size()) != count) {
    std::cerr << "simulator listed " << devices.size() << " devices\n";
    return 1;
  }

  const auto folder = std::filesystem::temp_directory_path() / "korvane_pollbench";
  std::filesystem::create_directories(folder);
  const std::string logFile = (folder / "Korvane2_srv.log").string();
  std::filesystem::remove(logFile);

  velmarapi::XmlStartup();
  boost::asio::io_context io;
  auto guard = boost::asio::make_work_guard(io);
  TEventLoop loop(io);
  TBenchOwner owner(loop, logFile);
  TRule rule(&owner);
  rule.Name = "Capacity";
  rule.SetConditionType(ctDevWD);
  auto& watchdog = static_cast<TDevWDCondition&>(rule.Condition());
  for (const auto& [address, port] : devices) {
    watchdog.DevList.AddItem(address, port, 0);
  }
  watchdog.Period = 1;  // every 2 seconds
  watchdog.DelayValue = 0;

  std::vector<double> roundSeconds;
  int busy = 0;
  int failedDevices = 0;
  Clock::time_point roundStart;
  rusage before{};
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
          const bool end = wParam == -1 && static_cast<int>(lParam) == watchdog.ThreadId;
          if (watchdog.HandleResult(static_cast<int>(wParam), static_cast<int>(lParam)) == -1 &&
              wParam == -1) {
            velmarapi::XmlClose(static_cast<int>(lParam));
          }
          if (end) {
            roundSeconds.push_back(
                std::chrono::duration<double>(Clock::now() - roundStart).count());
            if (static_cast<int>(roundSeconds.size()) == rounds) {
              io.stop();
            }
          }
        }
      },
      [&](int) {
        const bool idle = watchdog.ThreadId == -1;
        watchdog.Tick(owner.Now());
        if (idle && watchdog.ThreadId != -1) {
          roundStart = Clock::now();
        }
      });
  watchdog.Activate(1, 1);
  getrusage(RUSAGE_SELF, &before);
  const auto wallStart = Clock::now();
  loop.SetTimer(1, 1000);
  io.run();
  const double wall = std::chrono::duration<double>(Clock::now() - wallStart).count();
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  velmarapi::XmlShutdown();

  const double cpu = Seconds(after.ru_utime) - Seconds(before.ru_utime) + Seconds(after.ru_stime) -
                     Seconds(before.ru_stime);
  const double longest = *std::max_element(roundSeconds.begin(), roundSeconds.end());
  double sum = 0;
  for (double s : roundSeconds) {
    sum += s;
  }
  const bool inPeriod = longest < 2.0 && busy == 0;
  std::printf(
      "devices=%d rounds=%zu round_mean_s=%.3f round_max_s=%.3f busy_skips=%d failed_lines=%d "
      "inside_period=%s cpu_s=%.2f wall_s=%.2f cpu_percent=%.1f peak_rss_mib=%.1f "
      "log_lines=%ld\n",
      count, roundSeconds.size(), sum / static_cast<double>(roundSeconds.size()), longest, busy,
      failedDevices, inPeriod ? "yes" : "no", cpu, wall, 100.0 * cpu / wall,
      static_cast<double>(after.ru_maxrss) / 1024.0, owner.Lines());
  return inPeriod ? 0 : 3;
}
