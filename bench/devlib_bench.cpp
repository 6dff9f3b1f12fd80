// Values of N simulated devices through one XmlOpenMulti thread: time per round and memory.
// The devices run in a separate korvane_devsim process, so the memory figures are the
// library's and this program's own.
//
// usage: devlib_bench [rounds] [N ...]        (default: 5 rounds, N = 10 100 1000)
// KORVANE_BENCH_PARALLEL sets the library's MaxParallel (default 16).
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "simulatorprocess.h"
#include "velmarapi.h"

namespace {

using Clock = std::chrono::steady_clock;
using korvane::testing::SimulatorProcess;

// Finds the first line of /proc/self/status that begins with `key` and parses the number after it,
// which the kernel gives in kB; std::stol skips the spaces before it. Returns -1 when no line
// matches.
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

// Shared between the two handlers and the waiting loop in Run, always under Mutex: AllDone adds
// one to Finished per completed request round and wakes the waiter, and Values adds one to
// Answered for each answer that carried values.
struct TRound {
  std::mutex Mutex;
  std::condition_variable Done;
  int Finished = 0;
  int Answered = 0;
};

void Run(int count, int rounds) {
  SimulatorProcess simulator(
      {"--generate", std::to_string(count), "--search-port", "0", "--no-coldstart", "--no-stdin"},
      std::chrono::seconds(30));
  const auto& devices = simulator.Devices();
  if (!simulator.Ready() || static_cast<int>(devices.size()) != count) {
    std::printf("N=%d: simulator did not start (%zu devices)\n", count, devices.size());
    return;
  }
  // The simulator prints a line per request: read and dropped, so that it never blocks and
  // costs this process no memory.
  simulator.Process().ReadInBackground(korvane::testing::ChildProcess::Keep::kNothing);
  // Taken before XmlStartup, so the difference to rssAfter covers the library's state for `count`
  // devices plus whatever this program allocated meanwhile.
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
  for (const SimulatorProcess::Device& d : devices) {
    velmarapi::XmlAddDevice(thread, d.Address, d.WebPort, params);
  }
  std::vector<double> times;
  // Each round adds exactly one to Finished, so waiting for Finished > round waits for this
  // round's own AllDone; round 0 is timed but not kept.
  for (int round = 0; round <= rounds; ++round) {  // round 0 warms up
    auto start = Clock::now();
    velmarapi::XmlRequestValues(thread);
    std::unique_lock lock(state.Mutex);
    // The predicate covers spurious wakeups and an AllDone that ran before the wait began.
    state.Done.wait(lock, [&] { return state.Finished > round; });
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (round > 0) {
      times.push_back(ms);
    }
  }
  long rssAfter = StatusKb("VmRSS:");
  // VmHWM is the peak RSS of the whole process so far, so with several N it includes earlier runs
  // and never shrinks.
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
}

}  // namespace

int main(int argc, char** argv) {
  // At least one round, so `times` is never empty and the median and min/max reads stay in range.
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
    // Applied before the first Run, so every N is measured with the same MaxParallel; values below
    // 1 become 1.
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
