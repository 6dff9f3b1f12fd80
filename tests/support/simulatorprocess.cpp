/*
 * Starts the device simulator with a piped standard input and reads its banner line by line until
 * the search line, collecting the device lines before it. The ports found tell tests where to
 * connect. Closing the input is how Exit ends it.
 */
#include "simulatorprocess.h"

#include <regex>
#include <utility>

namespace korvane::testing {
namespace {

std::vector<std::string> WithProgram(const std::string& program,
                                     std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), program);
  return arguments;
}

ChildProcess::Options CommandsOnInput() {
  ChildProcess::Options options;
  options.Input = ChildProcess::Stream::kPipe;
  return options;
}

}  // namespace

SimulatorProcess::SimulatorProcess(std::vector<std::string> arguments,
                                   std::chrono::milliseconds limit)
    : SimulatorProcess(KORVANE_DEVSIM_BINARY, std::move(arguments), limit) {}

SimulatorProcess::SimulatorProcess(const std::string& program, std::vector<std::string> arguments,
                                   std::chrono::milliseconds limit)
    : process_(WithProgram(program, std::move(arguments)), CommandsOnInput()) {
  // device 1 "Box 1" model 24 web 127.0.0.2:40123
  // ...
  // search on 127.0.0.1:40125, traps off, control 127.0.0.1:40127
  static const std::regex device(R"(^\S+ device \d+ ".*" model \d+ web ([0-9.]+):(\d+)$)");
  static const std::regex search(R"( search on [0-9.]+:(\d+))");
  static const std::regex control(R"(, control [0-9.]+:(\d+))");
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::string line;
  // Each read is given the time left until one shared deadline, so the whole banner must arrive
  // within limit.
  while (process_.ReadLine(line, std::chrono::duration_cast<std::chrono::milliseconds>(
                                     deadline - std::chrono::steady_clock::now()))) {
    std::smatch match;
    if (std::regex_search(line, match, device)) {
      devices_.push_back({match[1].str(), std::stoi(match[2].str())});
    } else if (std::regex_search(line, match, search)) {
      searchPort_ = std::stoi(match[1].str());
      if (std::regex_search(line, match, control)) {
        controlPort_ = std::stoi(match[1].str());
      }
      // Reading stops at the search line, and later output stays in process_ for Process().
      // Without that line in time, ready_ stays false.
      ready_ = true;
      return;
    }
  }
}

SimulatorProcess::~SimulatorProcess() = default;

std::string SimulatorProcess::Endpoint(size_t index) const {
  return index < devices_.size()
             ? devices_[index].Address + ":" + std::to_string(devices_[index].WebPort)
             : std::string();
}

int SimulatorProcess::Exit(std::chrono::milliseconds limit) {
  process_.CloseInput();
  // Returns -1 when the simulator has already ended, otherwise WaitForExit's result.
  return process_.Running() ? process_.WaitForExit(limit) : -1;
}

}  // namespace korvane::testing
