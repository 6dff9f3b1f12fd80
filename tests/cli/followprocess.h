// A korvanectl that keeps running (log -f, events -f): the test reads its output line by
// line and sees how it ends.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace korvane::testing {

class FollowProcess {
 public:
  // Starts `argv` with standard output and standard error on one pipe.
  explicit FollowProcess(std::vector<std::string> argv);
  ~FollowProcess();  // SIGTERM and reap, if still running
  FollowProcess(const FollowProcess&) = delete;
  FollowProcess& operator=(const FollowProcess&) = delete;

  // Reads until a line containing `part` arrives (true) or `limit` passes or output ends.
  bool WaitForLine(const std::string& part,
                   std::chrono::milliseconds limit = std::chrono::seconds(10));
  // Waits for the exit: the exit code, or -1 when it did not end in time (or not normally).
  int WaitForExit(std::chrono::milliseconds limit = std::chrono::seconds(10));
  const std::string& Output() const { return output_; }

 private:
  bool ReadSome(std::chrono::milliseconds limit);

  pid_t pid_ = -1;
  int out_ = -1;
  std::string output_;
  size_t scanned_ = 0;  // lines before this offset were already matched
};

}  // namespace korvane::testing
