// Starting a program from the service or a desktop program: no shell, no waiting.
#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runlimit.h"

namespace korvane {

// Starts `program` (a path used as it is; PATH is not searched) with argv[0] = `program` and
// the further arguments SplitArguments(`parameters`). The program gets /dev/null as standard
// input, the caller's standard output and error, and no other descriptor of the caller.
// `environment` holds "NAME=value" entries that are added to (or replace) the caller's
// environment; this is how secrets reach a child without a command line. Returns the child's
// process id, or -1 when it could not be started (not found, not executable). The child is
// reaped when it ends, so no zombie is left; `slot`, when given, is held until then, so that
// it counts the child while it runs. `ended`, when given, is called then with the child's
// exit code (-1 when a signal ended it), on the thread that reaped it. Any thread may call it.
using TProgramEnded = std::function<void(int exitCode)>;
pid_t SpawnProgram(const std::string& program, const std::string& parameters,
                   const std::vector<std::string>& environment = {},
                   std::shared_ptr<TRunLimit::TSlot> slot = {}, TProgramEnded ended = {});

// SpawnProgram as a yes/no: true when the process was created. `hidden` asks for no window,
// which a program started here never gets anyway.
bool RunProgram(const std::string& program, const std::string& parameters, bool hidden,
                const std::vector<std::string>& environment = {},
                std::shared_ptr<TRunLimit::TSlot> slot = {});

}  // namespace korvane
