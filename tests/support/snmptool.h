// net-snmp's command-line tools (snmptrap, snmpinform) as trap senders in tests. They read
// no configuration, MIB or persistent file of the machine: `stateFolder` takes what they
// would write.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <string>

namespace korvane::testing {

// Runs `tool` with `options` against 127.0.0.1:`port`, then `arguments` (the trap); its exit
// status, or -1 when it did not exit normally.
inline int RunSnmpTool(const std::string& stateFolder, const std::string& tool,
                       const std::string& options, int port, const std::string& arguments) {
  const std::string command =
      "SNMPCONFPATH=" + stateFolder + " SNMP_PERSISTENT_DIR=" + stateFolder + " " + tool +
      " --noPersistentSave=1 --noPersistentLoad=1 -M /nonexistent -m '' " + options +
      " 127.0.0.1:" + std::to_string(port) + " " + arguments + " >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace korvane::testing
