// A program under test started without a shell: argv and environment given, its output read
// line by line until a line matches or a deadline passes, its input written, and the
// program stopped and reaped by the destructor. Needs no test framework, so benchmarks use
// it too. One thread at a time: after ReadInBackground() a reader thread of its own takes
// the output in, and the calls stay those of one caller thread.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <thread>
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

  // What the reader thread of ReadInBackground() does with the output it takes in.
  enum class Keep {
    kAll,      // kept: lines can still be read and waited for
    kNothing,  // thrown away: a long run's output costs no memory
  };

  bool Started() const { return started_; }
  bool Running() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }

  // From now on a thread reads the output pipes as data arrives, so that a chatty program
  // never blocks on a full pipe while the caller does something else (a benchmark measures,
  // a test drives the service). Reading and waiting for lines work as before with kAll.
  void ReadInBackground(Keep keep = Keep::kAll);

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

  // Everything read from standard output (and standard error apart) so far and kept.
  std::string Output() const;
  std::string Errors() const;

 private:
  // Waits up to `limit` for output: false when none came or none can come any more.
  bool ReadSome(std::chrono::milliseconds limit);
  // Reads what arrives on the pipes within `limit` (or until `wake_` is readable); false
  // when nothing came or nothing more can come.
  bool ReadPipes(std::chrono::milliseconds limit);
  void ReadUntilStopped();
  void StopReader();
  bool Reap(int flags);

  pid_t pid_ = -1;
  bool started_ = false;
  int exitCode_ = -1;
  int input_ = -1;
  int outputFd_ = -1;
  int errorsFd_ = -1;
  // The pipe ends belong to the reader thread while it runs; what it reads, to mutex_.
  mutable std::mutex mutex_;
  std::condition_variable arrived_;  // more output, or its end
  std::string output_;
  std::string errors_;
  size_t consumed_ = 0;       // bytes of output_ already returned as lines
  size_t received_ = 0;       // bytes read from both pipes, kept or not
  bool outputEnded_ = true;   // standard output is closed (or was never a pipe)
  bool ended_ = true;         // both pipes are
  bool stopReading_ = false;  // the reader thread's own: wake_ was written
  std::atomic<bool> keep_ = true;
  int wake_[2] = {-1, -1};  // a byte written to wake_[1] ends the reader thread
  std::thread reader_;
};

// Runs `argv` to its end (at most `limit`) with `environment` ("NAME=value") added; what it
// wrote on standard output and standard error.
RunResult RunToEnd(std::vector<std::string> argv, std::vector<std::string> environment = {},
                   std::chrono::milliseconds limit = std::chrono::seconds(60));

}  // namespace korvane::testing
