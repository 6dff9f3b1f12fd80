/*
 * Reads the simulator's device file. Each "[device]" line starts a new TSimDeviceConfig, and each
 * following "key = value" line goes to Apply, which tries the text-field tables first, then
 * numbers, SNMPv3 settings and comma-separated input, output and sensor rows. Blank lines and
 * lines starting with # or ; are skipped. After parsing, each device must have a loopback address,
 * a MAC and consistent v3 settings. GenerateDevices builds the same records in code for a given
 * count.
 */
#include "simconfig.h"

#include <cstdio>
#include <sstream>
#include <string_view>

#include "numbertext.h"

namespace korvane::sim {
namespace {

// Strips spaces, tabs and carriage returns at both ends; an all-blank string gives an empty
// string.
std::string Trim(const std::string& text) {
  size_t begin = text.find_first_not_of(" \t\r");
  if (begin == std::string::npos) {
    return {};
  }
  size_t end = text.find_last_not_of(" \t\r");
  return text.substr(begin, end - begin + 1);
}

std::vector<std::string> SplitFields(const std::string& text) {
  std::vector<std::string> fields;
  std::stringstream stream(text);
  std::string field;
  // Empty fields are kept, so "a,,b" gives three fields. A trailing comma adds no field, because
  // getline fails at the end of the stream, and an empty text gives no fields at all.
  while (std::getline(stream, field, ',')) {
    fields.push_back(Trim(field));
  }
  return fields;
}

// Keys whose value is stored as it stands, and where.
template <typename TRecord>
struct TTextKey {
  std::string_view Key;
  std::string TRecord::*Field;
};

constexpr TTextKey<TSimDeviceConfig> kDeviceTextKeys[] = {
    {"name", &TSimDeviceConfig::Name},         {"mac", &TSimDeviceConfig::Mac},
    {"address", &TSimDeviceConfig::Address},   {"user", &TSimDeviceConfig::User},
    {"password", &TSimDeviceConfig::Password}, {"community", &TSimDeviceConfig::Community},
    {"mask", &TSimDeviceConfig::Mask},         {"gateway", &TSimDeviceConfig::Gateway},
    {"dns", &TSimDeviceConfig::Dns},           {"firmware", &TSimDeviceConfig::Firmware},
};

constexpr TTextKey<TV3User> kV3TextKeys[] = {
    {"v3-user", &TV3User::Name},
    {"v3-auth-key", &TV3User::AuthPassphrase},
    {"v3-priv-key", &TV3User::PrivPassphrase},
};

// Stores `value` in the field that `key` names in `keys`; false when it names none.
template <typename TRecord, size_t N>
bool StoreText(const TTextKey<TRecord> (&keys)[N], TRecord& record, const std::string& key,
               const std::string& value) {
  for (const TTextKey<TRecord>& text : keys) {
    if (text.Key == key) {
      record.*(text.Field) = value;
      return true;
    }
  }
  return false;
}

// One "key = value" line of a [device] section; false for an invalid line.
bool Apply(TSimDeviceConfig& d, const std::string& key, const std::string& value) {
  // Text keys are tried first, so "v3-user" lands in d.V3.Name; any text value is accepted, even
  // an empty one.
  if (StoreText(kDeviceTextKeys, d, key, value) || StoreText(kV3TextKeys, d.V3, key, value)) {
    return true;
  }
  auto f = SplitFields(value);
  if (key == "model")
    return WholeInt(value, d.Model);
  if (key == "port")
    return WholeInt(value, d.Port) && d.Port >= 0 && d.Port <= 65535;
  if (key == "v3-engine-id")
    return ParseHex(value, d.V3.EngineId);
  if (key == "v3-auth")
    return ParseAuthProtocol(value, d.V3.Auth);
  if (key == "v3-priv")
    return ParsePrivProtocol(value, d.V3.Priv);
  if (key == "input") {
    TSimInput input;
    // Value is the second field, and an optional third field sets AlarmValue; otherwise the
    // default of 1 stays. "Door, 0" parses, while "Door" alone fails.
    bool ok = (f.size() == 2 || f.size() == 3) && WholeInt(f[1], input.Value) &&
              (f.size() == 2 || WholeInt(f[2], input.AlarmValue));
    input.Name = f.empty() ? "" : f[0];
    // The comma operator appends only after every check has passed; a 65th input is refused.
    return ok && d.Inputs.size() < 64 && (d.Inputs.push_back(input), true);
  }
  if (key == "output") {
    TSimOutput output;
    // The row order is name, value, mode, mode2, local condition, e.g. "Fan, 1, 1, 0, 1".
    bool ok = f.size() == 5 && WholeInt(f[1], output.Value) && WholeInt(f[2], output.Mode) &&
              WholeInt(f[3], output.Mode2);
    if (ok) {
      output.Name = f[0];
      output.LocalCondition = f[4];
    }
    return ok && d.Outputs.size() < 64 && (d.Outputs.push_back(output), true);
  }
  if (key == "sensor") {
    TSimSensor sensor;
    // The row order is id, name, value, unit, min, max, e.g. "215, Temperature, 21.5, C, 10, 30";
    // sensors have no count limit.
    bool ok = f.size() == 6 && WholeDouble(f[2], sensor.Value) && WholeDouble(f[4], sensor.Min) &&
              WholeDouble(f[5], sensor.Max);
    if (ok) {
      sensor.Id = f[0];
      sensor.Name = f[1];
      sensor.Unit = f[3];
    }
    return ok && (d.Sensors.push_back(sensor), true);
  }
  return false;
}

}  // namespace

bool ParseSimConfig(const std::string& text, std::vector<TSimDeviceConfig>& devices,
                    std::string& error) {
  devices.clear();
  std::stringstream stream(text);
  std::string raw;
  int number = 0;
  while (std::getline(stream, raw)) {
    ++number;
    std::string line = Trim(raw);
    if (line.empty() || line[0] == '#' || line[0] == ';') {
      continue;
    }
    if (line == "[device]") {
      devices.emplace_back();
      continue;
    }
    size_t eq = line.find('=');
    if (devices.empty() || eq == std::string::npos ||
        !Apply(devices.back(), Trim(line.substr(0, eq)), Trim(line.substr(eq + 1)))) {
      error = "line " + std::to_string(number) + ": " + line;
      return false;
    }
  }
  for (size_t i = 0; i < devices.size(); ++i) {
    if (devices[i].Address.rfind("127.", 0) != 0 || devices[i].Mac.empty()) {
      error = "device " + std::to_string(i + 1) + ": needs a loopback address and a MAC";
      return false;
    }
    const TV3User& v3 = devices[i].V3;
    // V3 settings are checked only when the section sets at least one of them; a device that sets
    // none passes here.
    bool anyV3 = !v3.Name.empty() || !v3.EngineId.empty() || v3.Auth != TAuthProtocol::None ||
                 v3.Priv != TPrivProtocol::None || !v3.AuthPassphrase.empty() ||
                 !v3.PrivPassphrase.empty();
    if (std::string wrong = anyV3 ? v3.Check() : ""; !wrong.empty()) {
      error = "device " + std::to_string(i + 1) + ": " + wrong;
      return false;
    }
  }
  return true;
}

std::vector<TSimDeviceConfig> GenerateDevices(int count) {
  std::vector<TSimDeviceConfig> devices;
  for (int i = 0; i < count; ++i) {
    // For i = 0, host is 2, the MAC ends in 00:00:02 and the address is 127.0.0.2. For i = 299,
    // host is 301, the MAC ends in 00:01:2d and the address is 127.0.1.45.
    int host = i + 2;  // 127.0.0.2 upwards
    TSimDeviceConfig d;
    d.Model = 24;
    d.Name = "Box " + std::to_string(i + 1);
    char mac[32];
    std::snprintf(mac, sizeof(mac), "00:0a:59:%02x:%02x:%02x", (host >> 16) & 0xFF,
                  (host >> 8) & 0xFF, host & 0xFF);
    d.Mac = mac;
    d.Address = "127.0." + std::to_string(host / 256 % 256) + "." + std::to_string(host % 256);
    // The initializers follow the member order: Door has Value 0 and AlarmValue 1, and Fan starts
    // with Value 1, Mode 1, Mode2 0.
    d.Inputs = {{"Door", 0, 1}, {"Smoke", 0, 1}};
    d.Outputs = {{"Siren", 0, 0, 0, "0"}, {"Fan", 1, 1, 0, "1"}};
    // Both sensors start in range: 21.5 lies between 10 and 30, and 45 lies between 20 and 80.
    d.Sensors = {{"215", "Temperature", 21.5, "C", 10.0, 30.0, 0.0},
                 {"216", "Humidity", 45.0, "%", 20.0, 80.0, 0.0}};
    devices.push_back(d);
  }
  return devices;
}

}  // namespace korvane::sim
