// What korvanectl's replay takes from a service settings file (Korvane2_srv.ini): who may send
// traps (TrapVersions, TrapCommunity, TrapUsers; the secrets opened with the key file beside
// it, as the service opens them) and whether the service keeps its alarm table
// (AlarmTracking). Without a file: every version, any community, no SNMPv3 user, alarms kept.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "velmarapi.h"

namespace korvane {

struct TReplaySettings {
  velmarapi::TTrapSecurity Security;
  bool AlarmTracking = true;
  // What could not be used, for the user to read ("SNMPv3 traps cannot be read: ...").
  std::vector<std::string> Problems;

  TReplaySettings();
  // The settings of `path`; nullopt with `error` set when the file cannot be read, or holds a
  // sealed secret that its key file does not open.
  static std::optional<TReplaySettings> Load(const std::string& path, std::string& error);
};

}  // namespace korvane
