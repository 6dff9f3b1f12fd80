// Settings of the service alone, read from the `GENERAL` section of its settings file at
// start. They never travel to the desktop programs (the global settings record stays as
// the programs know it); each key has a default that is safe on a fresh installation.
#pragma once

#include <cstddef>
#include <string>

#include "runlimit.h"

namespace korvane {

class TIniFile;

struct TServiceOptions {
  // The address the control port listens on; "0.0.0.0" opens it to the network.
  std::string ControlAddress = "127.0.0.1";
  // A connection that neither logged in nor announced a client type is closed after this.
  int IdleTimeoutSeconds = 60;
  // Rotated logs kept beside the current one; older ones are removed.
  int LogFileCount = 10;
  // Traps waiting for the engine; more are dropped (and counted) until it catches up.
  int TrapQueueLimit = 25000;
  // Bytes waiting to be written to all slow control connections together.
  long long SendQueueBudget = 64LL * 1024 * 1024;
  // Child processes and worker threads that one rule's action may have running at once;
  // further firings skip the action (counted) until one ends.
  int ActionRunLimit = kDefaultRunLimit;
  // Seconds a polled box has to send its whole answer once connected; a box silent for
  // longer counts as failed.
  int DeviceReadTimeoutSeconds = 5;
  // Rules the service holds at most; an add beyond it is refused with a message.
  int RuleLimit = 20000;
  // The detail of the polling watchdogs' log lines: "full" logs every poll and every
  // answer; "changes" logs only changes of state, errors and polls skipped as busy.
  bool QuietPollLog = false;

  // Every key with its default; a value out of range keeps the default.
  static TServiceOptions Read(const TIniFile& settings);
};

}  // namespace korvane
