// A program under test started without a shell: argv and environment given, its output read
// line by line until a line matches or a deadline passes, its input written, and the
// program stopped and reaped by the destructor. Needs no test framework, so benchmarks use
// it too. One thread at a time.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::testing {

// Result of a program that ran to its end.
struct RunResult {
  int ExitCode = -1;  // -1 when it did not exit normally or in time
  std::string Out;
  std::string Err;
};

class ChildProcess {
 public:
  static constexpr std::chrono::milliseconds kWait{10000};

  // Where a standard stream of the program goes. kPipe: the test writes the input, or reads
  // the output (and standard error apart from it); kMerged (standard error only): into the
  // standard output pipe.
  enum class Stream { kInherit, kDiscard, kPipe, kMerged };

  struct Options {
    std::vector<std::string> Environment;  // "NAME=value", replacing the test's own NAME
    Stream Input = Stream::kDiscard;
    Stream Output = Stream::kPipe;
    Stream Errors = Stream::kInherit;
  };

  // argv[0] without a slash is looked up in PATH.
  explicit ChildProcess(std::vector<std::string> argv);
  ChildProcess(std::vector<std::string> argv, Options options);
  ~ChildProcess();  // SIGTERM, then SIGKILL when it does not end in time; always reaped
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Started() const { return started_; }
  bool Running() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }

  // The next line of standard output without its line feed; false at the end of the
  // output or when none came within `limit`.
  bool ReadLine(std::string& line, std::chrono::milliseconds limit = kWait);
  // Reads lines until one contains `part`: that line, or nullopt.
  std::optional<std::string> WaitForLine(std::string_view part,
                                         std::chrono::milliseconds limit = kWait);
  // Reads lines until one matches `pattern`: the match and its groups, or an empty vector.
  std::vector<std::string> WaitForMatch(const std::regex& pattern,
                                        std::chrono::milliseconds limit = kWait);

  // Writes `text` to standard input (Input must be kPipe); false when it cannot.
  bool Write(std::string_view text);
  // Ends standard input, as a terminal's end of file does.
  void CloseInput();

  // Waits for the program to end, reading its output meanwhile: the exit code, or -1 when
  // it did not end within `limit` or not normally.
  int WaitForExit(std::chrono::milliseconds limit = kWait);
  // Sends `signal` and waits for the end, killing the program after `limit`: the exit code,
  // or -1 when it had to be killed or did not exit normally.
  int Stop(int signal, std::chrono::milliseconds limit = kWait);

  // Everything read from standard output (and standard error apart) so far.
  const std::string& Output() const { return output_; }
  const std::string& Errors() const { return errors_; }

 private:
  // Reads what arrives on the pipes within `limit`; false when nothing more can come.
  bool ReadSome(std::chrono::milliseconds limit);
  bool Reap(int flags);

  pid_t pid_ = -1;
  bool started_ = false;
  int exitCode_ = -1;
  int input_ = -1;
  int outputFd_ = -1;
  int errorsFd_ = -1;
  std::string output_;
  std::string errors_;
  size_t consumed_ = 0;  // bytes of output_ already returned as lines
};

// Runs `argv` to its end (at most `limit`) with `environment` ("NAME=value") added; what it
// wrote on standard output and standard error.
RunResult RunToEnd(std::vector<std::string> argv, std::vector<std::string> environment = {},
                   std::chrono::milliseconds limit = std::chrono::seconds(60));

}  // namespace korvane::testing
