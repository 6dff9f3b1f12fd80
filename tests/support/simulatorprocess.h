// korvane_devsim as a child process: started with the test's arguments, its banner read for
// the ports it took, and commands written to its standard input ("sensor 1 215 41.5").
// Ending its input stops it. Needs no test framework, so benchmarks use it too.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "childprocess.h"

namespace korvane::testing {

class SimulatorProcess {
 public:
  // A simulated box's web server as the banner names it.
  struct Device {
    std::string Address;  // a loopback address
    int WebPort = 0;
  };

  // Starts the simulator with `arguments` (after the program name) and reads its banner.
  explicit SimulatorProcess(std::vector<std::string> arguments,
                            std::chrono::milliseconds limit = ChildProcess::kWait);
  // The same with `program` in place of the simulator built beside the tests (a benchmark
  // is told which one to run).
  SimulatorProcess(const std::string& program, std::vector<std::string> arguments,
                   std::chrono::milliseconds limit = ChildProcess::kWait);
  ~SimulatorProcess();  // stops it (SIGTERM) if it still runs
  SimulatorProcess(const SimulatorProcess&) = delete;
  SimulatorProcess& operator=(const SimulatorProcess&) = delete;

  // True when the banner came in time: the devices and ports below are known.
  bool Ready() const { return ready_; }
  const std::vector<Device>& Devices() const { return devices_; }
  // "address:port" of device `index` (from 0).
  std::string Endpoint(size_t index) const;
  int SearchPort() const { return searchPort_; }
  int ControlPort() const { return controlPort_; }  // 0 without --control-port

  // Writes one command line to its input; false when it cannot.
  bool Command(const std::string& line) { return process_.Write(line + "\n"); }
  // What it printed after the banner (a long run reads it in the background, since the
  // simulator prints a line per request).
  ChildProcess& Process() { return process_; }
  // Ends its input and waits for the end: the exit code, or -1.
  int Exit(std::chrono::milliseconds limit = ChildProcess::kWait);

 private:
  ChildProcess process_;
  std::vector<Device> devices_;
  int searchPort_ = 0;
  int controlPort_ = 0;
  bool ready_ = false;
};

}  // namespace korvane::testing
