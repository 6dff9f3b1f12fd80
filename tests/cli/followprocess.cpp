/*
 * Runs a program with standard output and error on one pipe and reads that output for a test
 * within time limits. The constructor spawns the program and keeps the read end. ReadSome does one
 * poll and one read into output_; WaitForLine searches from scanned_ and reads more until a match
 * or the deadline. WaitForExit reaps the child while draining the pipe, and the destructor stops
 * and reaps a child still running.
 */
#include "followprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>

extern char** environ;

namespace korvane::testing {

FollowProcess::FollowProcess(std::vector<std::string> argv) {
  int fds[2];
  // Both ends are close-on-exec; the dup2 copies on descriptors 1 and 2 lose that flag, so only
  // those stay open in the child.
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe2 failed";
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
  std::vector<char*> args;
  for (std::string& arg : argv) {
    args.push_back(arg.data());
  }
  args.push_back(nullptr);
  // posix_spawn does no PATH search, so argv[0] must be a path.
  if (::posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) {
    ADD_FAILURE() << "cannot start " << argv[0];
    pid_ = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  out_ = fds[0];
}

FollowProcess::~FollowProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  if (out_ >= 0) {
    ::close(out_);
  }
}

bool FollowProcess::ReadSome(std::chrono::milliseconds limit) {
  pollfd entry{out_, POLLIN, 0};
  if (::poll(&entry, 1, static_cast<int>(limit.count())) != 1) {
    return false;
  }
  char chunk[4096];
  const ssize_t got = ::read(out_, chunk, sizeof chunk);
  if (got <= 0) {
    return false;
  }
  output_.append(chunk, static_cast<size_t>(got));
  return true;
}

bool FollowProcess::WaitForLine(const std::string& part, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // Searching from scanned_ skips lines already matched. In "a X\nb X\n" with part "X", the
    // first call matches at 2 and moves scanned_ to 4; the second matches at 6.
    const size_t found = output_.find(part, scanned_);
    if (found != std::string::npos) {
      const size_t end = output_.find('\n', found);
      // A match on a line whose newline has not arrived yet moves scanned_ to the end of the
      // output.
      scanned_ = end == std::string::npos ? output_.size() : end + 1;
      return true;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !ReadSome(left)) {
      return false;
    }
  }
}

int FollowProcess::WaitForExit(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (pid_ > 0) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      while (ReadSome(std::chrono::milliseconds(0))) {
      }
      // A child ended by a signal gives -1, the same as a time-out.
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // pid_ stays set on a time-out, so the destructor sends SIGTERM and reaps the child.
    if (std::chrono::steady_clock::now() >= deadline) {
      return -1;
    }
    // Keep the pipe drained so the program is never blocked writing.
    ReadSome(std::chrono::milliseconds(20));
  }
  return -1;
}

}  // namespace korvane::testing
