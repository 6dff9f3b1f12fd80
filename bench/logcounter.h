// Counts a text in the complete lines of a service's log files (rotated ones included) as
// they grow, reading each byte once: the count is polled often during a run, and reading
// megabytes of log each time would steal the machine from the service being measured.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace korvane::bench {

class LogCounter {
 public:
  // Counts `needle` in the files of `folder` whose names start with `prefix` and end in .log.
  LogCounter(std::string folder, std::string prefix, std::string needle)
      : folder_(std::move(folder)), prefix_(std::move(prefix)), needle_(std::move(needle)) {}

  long Count();
  // Counts from here on. (The files are not removed: the service holds its log open and
  // notices a removal only within a second.)
  void Reset();

 private:
  std::string folder_;
  std::string prefix_;
  std::string needle_;
  std::map<uint64_t, uint64_t> offsets_;  // inode -> bytes counted
  long count_ = 0;
  long base_ = 0;
};

}  // namespace korvane::bench
