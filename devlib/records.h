// Records that velmarapi hands to its callers: values, outputs, trap, found-device and error
// records. Plain copyable data; every text is UTF-8 as the device sent it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velmarapi {

struct TBinaryInput {
  std::string Name;
  std::string Value;  // "0" open, "1" closed
  std::string State;  // "0" normal, otherwise alarm
};

struct TOutput {
  std::string Name;
  std::string Value;           // "0" off, "1" on
  int Mode = 0;                // control mode: 0 manual, 1 local condition, 2+ timer/remote
  int Mode2 = 0;               // second mode; with Mode >= 2 a 0 still allows manual switching
  std::string LocalCondition;  // "0" when the output has no local condition
};

struct TSensor {
  std::string Id;  // ID text, a decimal number
  std::string Name;
  std::string Value;  // one decimal; "-999.9" when invalid
  std::string Unit;
  std::string State;
  std::string Min;
  std::string Max;
};

// Who may send SNMP requests to the device.
struct TTrapAccess {
  std::string Address;
  std::string Mask;
};

// Where the device sends its traps.
struct TTrapDest {
  std::string Address;
  int Port = 162;
  std::string Community;
  int Enabled = 0;
};

// Which clients the device's web or SNMP side accepts.
struct TAddressFilter {
  int Enabled = 0;
  std::string Address;
  std::string Mask;
};

// The device's global settings as its values document reports them.
struct TDeviceGlobal {
  TTrapAccess TrapAccess[2];
  TTrapDest TrapDest[4];
  TAddressFilter HttpFilter;
  TAddressFilter SnmpFilter;
};

// One device's values document. Input i has ID i + 1, output i has ID i + 151.
struct TValues {
  std::string ModelCode;
  std::string Name;
  std::string Mac;
  TDeviceGlobal Global;  // defaults when the device reports none
  std::vector<TBinaryInput> Inputs;
  std::vector<TOutput> Outputs;
  std::vector<TSensor> Sensors;
};

struct TCounts {
  int Inputs = 0;
  int Outputs = 0;
  int Sensors = 0;
};

struct TOutputState {
  int Id = 0;  // 151..214
  int Mode = 0;
  int Mode2 = 0;
  std::string Value;
};

// The outputs record a device answers a setup read or a setup document with.
struct TOutputs {
  std::vector<TOutputState> Outputs;
};

struct TBinaryTrap {
  std::string Ip;
  std::string Mac;
  std::string DeviceName;
  std::string InputName;
  std::string Value;  // "on" / "off"
  std::string State;  // "alarm" / "normal"
  long Version = -1;  // of the SNMP message: 0 v1, 1 v2c, 3 v3
};

struct TSensorTrap {
  std::string Ip;
  std::string Mac;
  std::string DeviceName;
  int32_t ValueTenths = 0;  // -25 is -2.5
  std::string SensorName;
  std::string State;
  std::string Unit;
  std::string SensorId;
  long Version = -1;  // of the SNMP message: 0 v1, 1 v2c, 3 v3
};

struct TColdStartTrap {
  std::string Ip;
  long Version = -1;  // of the SNMP message: 0 v1, 1 v2c, 3 v3
};

// A device found by the UDP search; also the record a configuration write sends.
struct TFoundDevice {
  std::string Name;
  std::string Address;
  std::string Mac;
  std::string Mask;
  std::string Gateway;
  std::string Dns;
  int Port = 80;
  int TypeCode = 0;
  int Dhcp = 0;
  std::string Firmware;
};

// Code: HTTP status or errno (0 when neither applies); Number: library error number
// (table in PROTOCOL.md); Message: its text; Short: a short name for logs.
struct TErrorRecord {
  int Code = 0;
  int Number = 0;
  std::string Message;
  std::string Short;
};

}  // namespace velmarapi
