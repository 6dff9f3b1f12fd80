// What the flood tests share: the service's process and the trap they send.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "serviceprocess.h"
#include "trapencoder.h"

namespace korvane::testing {

// The service's process: the one whose command is the copy in its folder; -1 when none.
inline pid_t ServicePid(const ServiceProcess& service) {
  const std::string program = service.Folder() + "/Korvane2_srv";
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) {
      continue;
    }
    std::ifstream cmdline(entry.path() / "cmdline");
    std::string first;
    if (cmdline && std::getline(cmdline, first, '\0') && first == program) {
      return std::stoi(name);
    }
  }
  return -1;
}

// A v2c sensor trap from "Rack A": sensor "Temperature" at `tenths` of a degree, alarm.
inline std::vector<uint8_t> SensorTrap(int tenths) {
  sim::TTrapPdu pdu;
  pdu.TrapOid = {1, 3, 6, 1, 4, 1, 32473, 1, 2, 0, 2};
  const std::vector<uint32_t> base = {1, 3, 6, 1, 4, 1, 32473, 1, 1};
  auto bind = [&](uint32_t object, const std::string& text) {
    sim::TVarbind v;
    v.Oid = base;
    v.Oid.insert(v.Oid.end(), {object, 0});
    v.Text = text;
    return v;
  };
  sim::TVarbind value = bind(7, "");
  value.IsInteger = true;
  value.Integer = tenths;
  pdu.Varbinds = {bind(1, "Rack A"),      bind(2, "00:0a:59:00:00:01"),
                  bind(6, "Temperature"), value,
                  bind(8, "alarm"),       bind(9, "C"),
                  bind(10, "215")};
  return sim::EncodeTrap(pdu);
}

}  // namespace korvane::testing
