/*
 * Builds simulated box configurations and runs the simulator in the same process. The constructor
 * starts it with quiet options and a log callback that drops every line. Only when the start
 * succeeds does it point the device library's settings at the simulator's search port. The other
 * methods pass straight through to the simulator.
 */
#include "devicesimulator.h"

#include <cstdio>

#include "simsettings.h"
#include "simulator.h"
#include "velmarapi.h"

namespace korvane::testing {

sim::TSimDeviceConfig SimBox(int model, const std::string& name, const std::string& address) {
  sim::TSimDeviceConfig box;
  box.Model = model;
  box.Name = name;
  box.Address = address;
  char mac[32];
  std::snprintf(mac, sizeof mac, "00:0a:59:00:01:%02x",
                std::stoi(address.substr(address.rfind('.') + 1)));
  box.Mac = mac;
  box.Inputs = {{"Door", 0, 1}};
  box.Outputs = {{"Siren", 0, 0, 0, "0"}, {"Fan", 0, 1, 0, "2"}, {"Light", 0, 0, 0, "0"}};
  box.Sensors = {{"215", "Temperature", 23.5, "C", 10.0, 30.0, 0.0},
                 {"216", "Humidity", 40.0, "%", 20.0, 80.0, 0.0}};
  return box;
}

sim::TSimDeviceConfig LockedSimBox(const std::string& address) {
  sim::TSimDeviceConfig box = SimBox(12, "Locked box", address);
  box.User = "admin";
  box.Password = "secret";
  return box;
}

std::vector<sim::TSimDeviceConfig> FoundSimBoxes() {
  return {SimBox(24, "Server room", "127.0.0.2"), SimBox(43, "Cellar", "127.0.0.3"),
          SimBox(33, "Old box", "127.0.0.4"), LockedSimBox("127.0.0.5")};
}

TDeviceSimulator::TDeviceSimulator(std::vector<sim::TSimDeviceConfig> devices) {
  simulator_ = std::make_unique<sim::TSimulator>(std::move(devices), QuietSimOptions(),
                                                 [](const std::string&) {});
  // A failed start may leave error_ empty. A default text is set because Started() is true exactly
  // when error_ is empty.
  if (!simulator_->Start(error_)) {
    if (error_.empty()) {
      error_ = "simulator did not start";
    }
    return;
  }
  velmarapi::SetSettings(LoopbackLibSettings(simulator_->SearchPort()));
}

TDeviceSimulator::~TDeviceSimulator() = default;

int TDeviceSimulator::WebPort(size_t device) const {
  return simulator_->WebPort(device);
}

int TDeviceSimulator::SearchPort() const {
  return simulator_->SearchPort();
}

std::string TDeviceSimulator::Command(const std::string& line) {
  return simulator_->Command(line);
}

}  // namespace korvane::testing
