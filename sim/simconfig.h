// Configuration of the simulated devices and its file format (see sim/README.md).
#pragma once

#include <string>
#include <vector>

#include "v3user.h"

namespace korvane::sim {

struct TSimInput {
  std::string Name;
  int Value = 0;
  int AlarmValue = 1;  // the value in which the input reports alarm
};

struct TSimOutput {
  std::string Name;
  int Value = 0;
  int Mode = 0;
  int Mode2 = 0;
  std::string LocalCondition = "0";
};

struct TSimSensor {
  std::string Id;
  std::string Name;
  double Value = 0.0;  // -999.9 when disconnected
  std::string Unit;
  double Min = 0.0;
  double Max = 0.0;
  double Calibration = 0.0;
};

struct TSimDeviceConfig {
  int Model = 24;
  std::string Name;
  std::string Mac;
  std::string Address;  // loopback address of the device, 127.0.0.2 and up
  int Port = 0;         // web port; 0 picks a free one
  std::string User;     // empty: no credentials needed
  std::string Password;
  std::string Community = "public";
  std::string Mask = "255.0.0.0";
  std::string Gateway = "0.0.0.0";
  std::string Dns = "0.0.0.0";
  std::string Firmware = "3.1";
  std::vector<TSimInput> Inputs;
  std::vector<TSimOutput> Outputs;
  std::vector<TSimSensor> Sensors;
  TV3User V3;  // its own SNMPv3 user; no name: the simulator's (--v3-user)
};

// Parses the configuration text; on failure returns false and `error` names the line.
bool ParseSimConfig(const std::string& text, std::vector<TSimDeviceConfig>& devices,
                    std::string& error);

// `count` generic devices (two inputs, two outputs, two sensors) on consecutive loopback
// addresses from 127.0.0.2, for demos and benchmarks.
std::vector<TSimDeviceConfig> GenerateDevices(int count);

}  // namespace korvane::sim
