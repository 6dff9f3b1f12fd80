// One simulated Tessaro/Oberin box: its state, the documents it answers with, the setup it
// accepts and the misbehaviour it can be told to show. Socket-free; used on the simulator's
// io thread only.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "simconfig.h"

namespace korvane::sim {

// How the device answers HTTP requests.
enum class TAnswerMode { Normal, Silent, Garbage, Truncated, Huge, BadXml };

// A change that a device reports by trap.
struct TTrapEvent {
  enum TKind { Binary, Sensor, ColdStart } Kind = ColdStart;
  size_t Index = 0;  // input or sensor index
};

class TSimDevice {
 public:
  explicit TSimDevice(TSimDeviceConfig config);

  const TSimDeviceConfig& Config() const { return config_; }
  TSimDeviceConfig& MutableConfig() { return config_; }

  std::string ValuesDocument() const;
  std::string OutputsDocument() const;
  // Applies a setup document whole or not at all; "" on success, else the reason.
  std::string ApplySetup(std::string_view document);
  // `authorization` is the Authorization header ("" when absent).
  bool Authorized(std::string_view authorization) const;

  // Changes; each returns the trap to send, if the change is one that devices report.
  std::optional<TTrapEvent> SetSensor(size_t index, double value);
  std::optional<TTrapEvent> SetInput(size_t index, int value);
  void SetOutput(size_t index, int value);  // as the device's own logic would, whatever the mode

  int SensorIndex(const std::string& id) const;  // -1 when none
  bool SensorAlarm(size_t index) const;
  bool InputAlarm(size_t index) const;
  std::string SensorValueText(size_t index) const;
  int SensorTenths(size_t index) const;

  // Trap destination 1 of the device's global settings (port 0: none).
  std::string TrapAddress;
  int TrapPort = 0;
  TAnswerMode Mode = TAnswerMode::Normal;
  int DelayMs = 0;
  bool RefuseCredentials = false;
  // Traps that never leave the box, as when its uplink or a firewall drops them: all of them
  // while TrapsOff, else the next DropTraps ones.
  bool TrapsOff = false;
  int DropTraps = 0;
  // Switched off: no web port, no search answers, no traps.
  bool PoweredOff = false;

 private:
  // 0 in range, 1 below, 2 above, 3 invalid.
  int SensorCondition(size_t index) const;
  std::string SensorStateText(size_t index) const;
  bool ManualAllowed(const TSimOutput& output) const;

  TSimDeviceConfig config_;
};

}  // namespace korvane::sim
