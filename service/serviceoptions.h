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
  // The local socket for programs on this machine; empty: the runtime folder systemd made,
  // else beside the settings file.
  std::string ControlSocket;
  // Where no password is stored, whether the built-in one opens the TCP port to peers on
  // this machine. Without it only root and members of AdminGroup use it, on the local socket.
  bool AllowBuiltInPassword = false;
  // Members of this group may log in with the built-in password on the local socket.
  std::string AdminGroup = "korvane-admin";
  // A TCP connection that has not logged in is closed after this many seconds.
  int IdleTimeoutSeconds = 60;
  // Connections one peer (an address, this machine's loopback, an IPv6 /64, a local user)
  // may hold at once.
  int PeerConnectionLimit = 16;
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
  // Whether the service keeps an alarm table; off, rules run their actions as the conditions
  // decide and nothing is acknowledged, muted or escalated.
  bool AlarmTracking = true;
  // Seconds a cleared alarm stays in the table before it is removed.
  int AlarmRetentionSeconds = 86400;
  // Alarms the table holds at most; beyond, the oldest cleared alarm makes room, and with none
  // a new alarm is not kept (its actions still run).
  int AlarmLimit = 20000;
  // Seconds a login of the web board lasts at most.
  int WebSessionLifetimeSeconds = 8 * 3600;

  // Every key with its default; a value out of range keeps the default.
  static TServiceOptions Read(const TIniFile& settings);
};

}  // namespace korvane
