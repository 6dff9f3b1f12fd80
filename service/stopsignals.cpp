#include "stopsignals.h"

#include <pthread.h>
#include <signal.h>

#include <utility>

namespace korvane {
namespace {

sigset_t StopSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  return set;
}

}  // namespace

void TStopSignals::Block() {
  const sigset_t set = StopSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

TStopSignals::TStopSignals(std::function<void(int signal)> onStop)
    : watch_([this, onStop = std::move(onStop)] {
        const sigset_t set = StopSet();
        int signal = 0;
        while (sigwait(&set, &signal) != 0) {
        }
        if (!ending_) {
          onStop(signal);
        }
      }) {}

TStopSignals::~TStopSignals() {
  ending_ = true;
  // Wakes the watch if no signal came; the signal is blocked, so it only ends the wait.
  pthread_kill(watch_.native_handle(), SIGTERM);
  watch_.join();
}

}  // namespace korvane
