// Simulated boxes on loopback for the tests of the device classes and dialogs: starts the
// in-process simulator and points the device library at it (search on its loopback port,
// short time-outs). The library settings stay so until the next simulator.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "simconfig.h"

namespace korvane::sim {
class TSimulator;
}

namespace korvane::testing {

// A box on `address` with one input, three outputs (the second with a local condition) and
// two sensors (215, 216).
sim::TSimDeviceConfig SimBox(int model, const std::string& name, const std::string& address);

// A model 12 box that asks for a login: user "admin", password "secret".
sim::TSimDeviceConfig LockedSimBox(const std::string& address);

// Boxes of every kind a search finds: Server room (model 24, 127.0.0.2), Cellar (43,
// 127.0.0.3), Old box (33, 127.0.0.4) and the locked box on 127.0.0.5.
std::vector<sim::TSimDeviceConfig> FoundSimBoxes();

class TDeviceSimulator {
 public:
  explicit TDeviceSimulator(std::vector<sim::TSimDeviceConfig> devices);
  ~TDeviceSimulator();
  TDeviceSimulator(const TDeviceSimulator&) = delete;
  TDeviceSimulator& operator=(const TDeviceSimulator&) = delete;

  // False (and Error()) when the simulator could not bind its sockets.
  bool Started() const { return error_.empty(); }
  const std::string& Error() const { return error_; }
  int WebPort(size_t device) const;
  int SearchPort() const;
  // A simulator command ("answer 1 silent"); its reply.
  std::string Command(const std::string& line);

 private:
  std::unique_ptr<sim::TSimulator> simulator_;
  std::string error_;
};

}  // namespace korvane::testing
