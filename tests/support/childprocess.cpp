/*
 * Spawns a program for a test with posix_spawnp, connecting each standard stream to a pipe, to
 * /dev/null, or (for errors) to standard output, and collects what the program writes. Pipes are
 * read either on the caller's thread, where ReadSome calls ReadPipes itself, or after
 * ReadInBackground on a reader thread that loops in ReadPipes and signals arrived_. mutex_ guards
 * what both sides share: the buffers, the byte counter received_ and the end flags. ReadLine hands
 * out output_ one line at a time through the cursor consumed_, and WaitForLine and WaitForMatch
 * share one deadline across their reads. WaitForExit reaps while draining, Stop escalates to
 * SIGKILL, and the destructor stops the child before joining the reader and closing descriptors.
 */
#include "childprocess.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "spawnargs.h"

namespace korvane::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Clamps at zero: a deadline already passed gives 0 ms rather than a negative time, which poll
// would treat as waiting forever.
std::chrono::milliseconds Left(Clock::time_point deadline) {
  return std::max(std::chrono::milliseconds(0),
                  std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
}

// The spawn's file actions, closed whatever happens.
class FileActions {
 public:
  // Owns the spawn file actions and releases them on every path out of the constructor.
  FileActions() { ::posix_spawn_file_actions_init(&actions_); }
  ~FileActions() { ::posix_spawn_file_actions_destroy(&actions_); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;

  posix_spawn_file_actions_t* Get() { return &actions_; }
  // Opens /dev/null in the child as descriptor fd with the given flags.
  void Discard(int fd, int flags) {
    ::posix_spawn_file_actions_addopen(&actions_, fd, "/dev/null", flags, 0);
  }
  void Use(int from, int fd) { ::posix_spawn_file_actions_adddup2(&actions_, from, fd); }
  // The test's own descriptors from 3 on, close-on-exec or not: a child that held a socket of
  // the test (an engine's trap port) would keep its port taken after the test closed it.
  void CloseTheRest() { ::posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1); }

 private:
  posix_spawn_file_actions_t actions_;
};

// A pipe whose ends are closed on exec, so that no other child inherits them.
bool OpenPipe(int (&fds)[2]) {
  return ::pipe2(fds, O_CLOEXEC) == 0;
}

// Takes the descriptor by reference so that it ends up as -1, and a second call does nothing.
void CloseFd(int& fd) {
  if (fd >= 0) {
    ::close(fd);
    fd = -1;
  }
}

}  // namespace

ChildProcess::ChildProcess(std::vector<std::string> argv)
    : ChildProcess(std::move(argv), Options{}) {}

ChildProcess::ChildProcess(std::vector<std::string> argv, Options options) {
  FileActions actions;
  int in[2] = {-1, -1};
  int out[2] = {-1, -1};
  int err[2] = {-1, -1};
  // Pipes are opened in order and the chain stops at the first failure. The constructor then
  // returns without spawning, after closing whatever was already opened.
  if ((options.Input == Stream::kPipe && !OpenPipe(in)) ||
      (options.Output == Stream::kPipe && !OpenPipe(out)) ||
      (options.Errors == Stream::kPipe && !OpenPipe(err))) {
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) {
      CloseFd(fd);
    }
    return;
  }
  if (options.Input == Stream::kPipe) {
    // The child reads the pipe as its standard input; the write end is kept in input_.
    actions.Use(in[0], STDIN_FILENO);
  } else if (options.Input == Stream::kDiscard) {
    actions.Discard(STDIN_FILENO, O_RDONLY);
  }
  if (options.Output == Stream::kPipe) {
    actions.Use(out[1], STDOUT_FILENO);
  } else if (options.Output == Stream::kDiscard) {
    actions.Discard(STDOUT_FILENO, O_WRONLY);
  }
  if (options.Errors == Stream::kPipe) {
    actions.Use(err[1], STDERR_FILENO);
  } else if (options.Errors == Stream::kMerged) {
    // Standard output is already in place when this runs: the actions run in order.
    actions.Use(STDOUT_FILENO, STDERR_FILENO);
  } else if (options.Errors == Stream::kDiscard) {
    actions.Discard(STDERR_FILENO, O_WRONLY);
  }
  // This comes after the dup2 actions, so the pipe descriptors (3 and up) are closed only once
  // they have been copied onto 0 to 2.
  actions.CloseTheRest();
  std::vector<std::string> variables = MergedEnvironment(options.Environment);
  std::vector<char*> args = PointersTo(argv);
  std::vector<char*> envp = PointersTo(variables);
  // An empty argv never spawns. posix_spawnp looks args[0] up in PATH, and args and envp point
  // into argv and variables, which live until the call returns.
  started_ = !argv.empty() &&
             ::posix_spawnp(&pid_, args[0], actions.Get(), nullptr, args.data(), envp.data()) == 0;
  if (!started_) {
    pid_ = -1;
  }
  // The parent closes the child's ends; otherwise its own copies would keep the output pipes open,
  // and reads would never see end of file after the child exits.
  CloseFd(in[0]);
  CloseFd(out[1]);
  CloseFd(err[1]);
  input_ = in[1];
  outputFd_ = out[0];
  errorsFd_ = err[0];
  // A stream without a pipe counts as ended from the start, e.g. discarded output makes ReadLine
  // return false at once.
  outputEnded_ = outputFd_ < 0;
  ended_ = outputEnded_ && errorsFd_ < 0;
}

// The child is stopped first so that its pipes can end, then the reader is joined, then the
// descriptors are closed.
ChildProcess::~ChildProcess() {
  if (Running()) {
    Stop(SIGTERM);
  }
  StopReader();
  CloseFd(input_);
  CloseFd(outputFd_);
  CloseFd(errorsFd_);
}

void ChildProcess::ReadInBackground(Keep keep) {
  // keep_ is set even when no thread starts. It decides whether bytes are stored or only counted.
  keep_ = keep == Keep::kAll;
  {
    std::lock_guard lock(mutex_);
    // No second reader is started, and none at all once both pipes have ended.
    if (reader_.joinable() || ended_) {
      return;
    }
  }
  // The wake pipe is how StopReader interrupts the reader's poll, which otherwise blocks without
  // limit.
  if (!OpenPipe(wake_)) {
    return;  // the caller keeps reading in its own thread
  }
  reader_ = std::thread([this] { ReadUntilStopped(); });
}

void ChildProcess::ReadUntilStopped() {
  // A limit of -1 makes poll wait until data, end of file or the wake byte arrives.
  while (!stopReading_ && (outputFd_ >= 0 || errorsFd_ >= 0)) {
    ReadPipes(std::chrono::milliseconds(-1));
  }
}

void ChildProcess::StopReader() {
  if (!reader_.joinable()) {
    return;
  }
  const char stop = 0;
  // Retries if interrupted by a signal. The byte makes poll report wake_[0], and ReadPipes then
  // sets stopReading_.
  while (::write(wake_[1], &stop, 1) < 0 && errno == EINTR) {
  }
  reader_.join();
  CloseFd(wake_[0]);
  CloseFd(wake_[1]);
}

bool ChildProcess::ReadPipes(std::chrono::milliseconds limit) {
  pollfd entries[3];
  nfds_t count = 0;
  // Up to three entries; wake_[0] is open only while a background reader exists.
  for (int fd : {outputFd_, errorsFd_, wake_[0]}) {
    if (fd >= 0) {
      entries[count++] = pollfd{fd, POLLIN, 0};
    }
  }
  // Nothing left to watch, a timeout and a poll error all return false without reading.
  if (count == 0 || ::poll(entries, count, static_cast<int>(limit.count())) <= 0) {
    return false;
  }
  bool read = false;
  for (nfds_t i = 0; i < count; ++i) {
    if (entries[i].revents == 0) {
      continue;
    }
    if (entries[i].fd == wake_[0]) {
      stopReading_ = true;
      continue;
    }
    char chunk[4096];
    // One read of at most 4096 bytes per ready descriptor per call.
    const ssize_t got = ::read(entries[i].fd, chunk, sizeof chunk);
    const bool isOutput = entries[i].fd == outputFd_;
    std::lock_guard lock(mutex_);
    // End of file or a read error closes that pipe and updates both end flags under the lock.
    if (got <= 0) {
      CloseFd(isOutput ? outputFd_ : errorsFd_);
      outputEnded_ = outputFd_ < 0;
      ended_ = outputEnded_ && errorsFd_ < 0;
    } else {
      // Every byte is counted even when keep_ is false, so ReadSome can see progress.
      received_ += static_cast<size_t>(got);
      if (keep_) {
        (isOutput ? output_ : errors_).append(chunk, static_cast<size_t>(got));
      }
      read = true;
    }
    // Waiters are woken on end of file too, so that waits on ended_ finish.
    arrived_.notify_all();
  }
  return read;
}

// Without a reader thread this reads the pipes itself. With one, it waits until the counter moves
// or both pipes end, and returns whether new bytes came.
bool ChildProcess::ReadSome(std::chrono::milliseconds limit) {
  if (!reader_.joinable()) {
    return ReadPipes(limit);
  }
  std::unique_lock lock(mutex_);
  const size_t before = received_;
  arrived_.wait_for(lock, limit, [&] { return received_ != before || ended_; });
  return received_ != before;
}

bool ChildProcess::ReadLine(std::string& line, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      // output_ is never trimmed; consumed_ marks the start of the first unread line. A final line
      // with no newline is never returned.
      const size_t end = output_.find('\n', consumed_);
      if (end != std::string::npos) {
        line = output_.substr(consumed_, end - consumed_);
        consumed_ = end + 1;
        return true;
      }
      if (outputEnded_) {
        return false;
      }
    }
    // ReadSome returning false means nothing new came within the time left, so the line cannot be
    // completed.
    if (Left(deadline).count() == 0 || !ReadSome(Left(deadline))) {
      return false;
    }
  }
}

std::optional<std::string> ChildProcess::WaitForLine(std::string_view part,
                                                     std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  std::string line;
  // Each ReadLine gets only the time still left. Lines without part are consumed and not seen
  // again.
  while (ReadLine(line, Left(deadline))) {
    if (line.find(part) != std::string::npos) {
      return line;
    }
  }
  return std::nullopt;
}

std::vector<std::string> ChildProcess::WaitForMatch(const std::regex& pattern,
                                                    std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  std::string line;
  while (ReadLine(line, Left(deadline))) {
    std::smatch match;
    // Returns the whole match followed by its groups; an empty vector means no line matched before
    // the deadline.
    if (std::regex_search(line, match, pattern)) {
      return {match.begin(), match.end()};
    }
  }
  return {};
}

bool ChildProcess::Write(std::string_view text) {
  // Loops over partial writes. Non-empty text fails once input is closed or a write fails, while
  // empty text always succeeds.
  while (!text.empty() && input_ >= 0) {
    const ssize_t written = ::write(input_, text.data(), text.size());
    if (written <= 0) {
      return false;
    }
    text.remove_prefix(static_cast<size_t>(written));
  }
  return text.empty();
}

void ChildProcess::CloseInput() {
  CloseFd(input_);
}

// A child ended by a signal gets exit code -1; a successful reap clears pid_.
bool ChildProcess::Reap(int flags) {
  int status = 0;
  if (pid_ <= 0 || ::waitpid(pid_, &status, flags) != pid_) {
    return false;
  }
  pid_ = -1;
  exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return true;
}

int ChildProcess::WaitForExit(std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  // Each pass polls for the exit without blocking and gives up with -1 at the deadline.
  while (!Reap(WNOHANG)) {
    if (!Running() || Left(deadline).count() == 0) {
      return -1;
    }
    // Keep the pipes drained so that the program is never blocked writing; without pipes
    // (or after their end) a short nap stands in for the wait.
    if (!ReadSome(std::min(Left(deadline), std::chrono::milliseconds(20)))) {
      ::poll(nullptr, 0, 5);
    }
  }
  // What the program wrote before its end may still be in the pipes.
  if (reader_.joinable()) {
    // With a reader thread, waits until both pipes have ended, within the time left.
    std::unique_lock lock(mutex_);
    arrived_.wait_for(lock, Left(deadline), [this] { return ended_; });
  } else {
    // Without one, drains what is already buffered without waiting.
    while (ReadPipes(std::chrono::milliseconds(0))) {
    }
  }
  return exitCode_;
}

int ChildProcess::Stop(int signal, std::chrono::milliseconds limit) {
  if (!Running()) {
    return -1;
  }
  ::kill(pid_, signal);
  // Escalates to SIGKILL and a blocking reap when the signal did not end the child within the
  // limit; that case returns -1.
  const int code = WaitForExit(limit);
  if (Running()) {
    ::kill(pid_, SIGKILL);
    Reap(0);
    return -1;
  }
  return code;
}

std::string ChildProcess::Output() const {
  std::lock_guard lock(mutex_);
  return output_;
}

std::string ChildProcess::Errors() const {
  std::lock_guard lock(mutex_);
  return errors_;
}

// Standard errors always goes to a pipe. When the spawn fails, ExitCode is left as RunResult sets
// it; after a timeout, the ChildProcess destructor stops the process.
RunResult RunToEnd(std::vector<std::string> argv, std::vector<std::string> environment,
                   std::chrono::milliseconds limit) {
  ChildProcess::Options options;
  options.Environment = std::move(environment);
  options.Errors = ChildProcess::Stream::kPipe;
  ChildProcess process(std::move(argv), std::move(options));
  RunResult result;
  if (process.Started()) {
    result.ExitCode = process.WaitForExit(limit);
  }
  result.Out = process.Output();
  result.Err = process.Errors();
  return result;
}

}  // namespace korvane::testing
