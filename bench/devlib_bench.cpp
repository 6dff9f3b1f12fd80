// Values of N simulated devices through one XmlOpenMulti thread: time per round and memory.
// The devices run in a separate korvane_devsim process, so the memory figures are the
// library's and this program's own.
//
// usage: devlib_bench [rounds] [N ...]        (default: 5 rounds, N = 10 100 1000)
// KORVANE_BENCH_PARALLEL sets the library's MaxParallel (default 16).
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "velmarapi.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

long StatusKb(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(key, 0) == 0) {
      return std::stol(line.substr(std::string(key).size()));
    }
  }
  return -1;
}

struct TDevice {
  std::string Address;
  int Port = 0;
};

// Starts korvane_devsim with `count` generated devices; their addresses and ports.
pid_t StartDevices(int count, std::vector<TDevice>& devices) {
  int out[2];
  if (pipe(out) != 0) {
    return -1;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::string n = std::to_string(count);
  const char* argv[] = {KORVANE_DEVSIM,   "--generate", n.c_str(), "--search-port", "0",
                        "--no-coldstart", "--no-stdin", nullptr};
  pid_t pid = -1;
  posix_spawn(&pid, KORVANE_DEVSIM, &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  std::regex web(R"(web (127\.[0-9.]+):(\d+))");
  std::string pending;
  char buffer[65536];
  while (true) {
    size_t end = pending.find('\n');
    if (end != std::string::npos) {
      std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      std::smatch match;
      if (std::regex_search(line, match, web)) {
        devices.push_back({match[1], std::stoi(match[2])});
      } else if (line.find("search on") != std::string::npos) {
        break;
      }
      continue;
    }
    pollfd fd{out[0], POLLIN, 0};
    ssize_t got = poll(&fd, 1, 30000) > 0 ? read(out[0], buffer, sizeof(buffer)) : 0;
    if (got <= 0) {
      break;
    }
    pending.append(buffer, static_cast<size_t>(got));
  }
  // The simulator keeps printing a line per request; drain it so it never blocks.
  std::thread([fd = out[0]] {
    char sink[65536];
    while (read(fd, sink, sizeof(sink)) > 0) {
    }
    close(fd);
  }).detach();
  return pid;
}

struct TRound {
  std::mutex Mutex;
  std::condition_variable Done;
  int Finished = 0;
  int Answered = 0;
};

void Run(int count, int rounds) {
  std::vector<TDevice> devices;
  pid_t simulator = StartDevices(count, devices);
  if (simulator <= 0 || static_cast<int>(devices.size()) != count) {
    std::printf("N=%d: simulator did not start (%zu devices)\n", count, devices.size());
    return;
  }
  long rssBefore = StatusKb("VmRSS:");
  velmarapi::XmlStartup();
  TRound state;
  int thread = velmarapi::XmlOpenMulti(0);
  velmarapi::TXmlHandlers handlers;
  handlers.Values = [&](int, intptr_t, int, const velmarapi::TValues* values, velmarapi::TCounts) {
    if (values) {
      std::lock_guard lock(state.Mutex);
      ++state.Answered;
    }
  };
  handlers.AllDone = [&](int, intptr_t) {
    std::lock_guard lock(state.Mutex);
    ++state.Finished;
    state.Done.notify_all();
  };
  velmarapi::XmlSetHandlers(thread, handlers);
  velmarapi::TXmlParams params;
  velmarapi::XmlInitParams(params);
  for (const TDevice& d : devices) {
    velmarapi::XmlAddDevice(thread, d.Address, d.Port, params);
  }
  std::vector<double> times;
  for (int round = 0; round <= rounds; ++round) {  // round 0 warms up
    auto start = Clock::now();
    velmarapi::XmlRequestValues(thread);
    std::unique_lock lock(state.Mutex);
    state.Done.wait(lock, [&] { return state.Finished > round; });
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (round > 0) {
      times.push_back(ms);
    }
  }
  long rssAfter = StatusKb("VmRSS:");
  long peak = StatusKb("VmHWM:");
  std::sort(times.begin(), times.end());
  double mean = 0;
  for (double t : times)
    mean += t / static_cast<double>(times.size());
  std::printf(
      "N=%5d  rounds=%d  per round: mean %7.1f ms  median %7.1f ms  min %7.1f ms  max %7.1f ms  "
      "(%6.3f ms/device)  answers %d/%d  RSS +%ld KiB (%.1f KiB/device)  peak RSS %ld "
      "KiB\n",
      count, rounds, mean, times[times.size() / 2], times.front(), times.back(), mean / count,
      state.Answered / (rounds + 1), count, rssAfter - rssBefore,
      static_cast<double>(rssAfter - rssBefore) / count, peak);
  std::fflush(stdout);
  velmarapi::XmlClose(thread);
  velmarapi::XmlShutdown();
  kill(simulator, SIGTERM);
  waitpid(simulator, nullptr, 0);
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  std::vector<int> counts;
  for (int i = 2; i < argc; ++i) {
    counts.push_back(std::atoi(argv[i]));
  }
  if (counts.empty()) {
    counts = {10, 100, 1000};
  }
  velmarapi::TLibSettings settings = velmarapi::GetSettings();
  if (const char* parallel = std::getenv("KORVANE_BENCH_PARALLEL")) {
    settings.MaxParallel = std::max(1, std::atoi(parallel));
    velmarapi::SetSettings(settings);
  }
  std::printf("devlib_bench: %d parallel requests per thread, devices in korvane_devsim\n",
              settings.MaxParallel);
  for (int count : counts) {
    Run(count, rounds);
  }
  return 0;
}
