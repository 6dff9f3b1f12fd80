#include "runprogram.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>
#include <utility>

#include "commandline.h"
#include "spawnargs.h"

namespace korvane {
namespace {

// Spawn settings that release every descriptor and give the child a clean signal state.
class TSpawnSetup {
 public:
  TSpawnSetup() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attributes_);
  }
  ~TSpawnSetup() {
    posix_spawnattr_destroy(&attributes_);
    posix_spawn_file_actions_destroy(&actions_);
  }
  TSpawnSetup(const TSpawnSetup&) = delete;
  TSpawnSetup& operator=(const TSpawnSetup&) = delete;

  bool Prepare() {
    // Descriptors 3 and above are closed whether or not their owner set close-on-exec:
    // other threads (sockets, log files) open descriptors at any time.
    if (posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0) != 0 ||
        posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1) != 0) {
      return false;
    }
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    // The caller may block or ignore signals for its own threads; the program must not
    // inherit that.
    return posix_spawnattr_setsigmask(&attributes_, &none) == 0 &&
           posix_spawnattr_setsigdefault(&attributes_, &all) == 0 &&
           posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) ==
               0;
  }

  const posix_spawn_file_actions_t* Actions() const { return &actions_; }
  const posix_spawnattr_t* Attributes() const { return &attributes_; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
};

// Reaping: each child gets a detached thread that waits for exactly its process id. Catching
// SIGCHLD or ignoring it would change the whole process (every other waitpid, system(),
// the test runner), and a double fork would run non-async-signal-safe code between fork
// and exec in a threaded process. A waiting thread costs a sleeping stack per running child,
// which suits the few programs that rules and desktop programs start (the service bounds
// them per rule). `slot` goes only once the child is reaped: a child counts while it exists.
void ReapWhenDone(pid_t pid, std::shared_ptr<TRunLimit::TSlot> slot, TProgramEnded ended) {
  try {
    std::thread([pid, slot = std::move(slot), ended = std::move(ended)]() mutable {
      int status = 0;
      int reaped = -1;
      while ((reaped = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
      }
      slot.reset();
      if (ended) {
        ended(reaped == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1);
      }
    }).detach();
  } catch (const std::system_error&) {
    // No thread could be created: the child stays a zombie until this process ends, which
    // is better than blocking the caller until the child ends. Its slot goes with the
    // failed thread: nothing could tell when the child ends, and a slot held for ever
    // would stop the rule's action for good.
  }
}

}  // namespace

pid_t SpawnProgram(const std::string& program, const std::string& parameters,
                   const std::vector<std::string>& environment,
                   std::shared_ptr<TRunLimit::TSlot> slot, TProgramEnded ended) {
  if (program.empty()) {
    return -1;
  }
  TSpawnSetup setup;
  if (!setup.Prepare()) {
    return -1;
  }
  std::vector<std::string> arguments{program};
  for (std::string& a : SplitArguments(parameters)) {
    arguments.push_back(std::move(a));
  }
  std::vector<std::string> variables = MergedEnvironment(environment);
  std::vector<char*> argv = PointersTo(arguments);
  std::vector<char*> envp = PointersTo(variables);
  pid_t pid = -1;
  // glibc reports a failed exec (missing file, no execute right) as the result here.
  if (posix_spawn(&pid, program.c_str(), setup.Actions(), setup.Attributes(), argv.data(),
                  envp.data()) != 0) {
    return -1;
  }
  ReapWhenDone(pid, std::move(slot), std::move(ended));
  return pid;
}

bool RunProgram(const std::string& program, const std::string& parameters, bool /*hidden*/,
                const std::vector<std::string>& environment,
                std::shared_ptr<TRunLimit::TSlot> slot) {
  return SpawnProgram(program, parameters, environment, std::move(slot)) > 0;
}

}  // namespace korvane
