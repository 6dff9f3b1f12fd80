/*
 * Finds the control socket path for the client and for the service, from fixed names and
 * environment variables. The client probes candidates with stat and prefers one that already is a
 * socket. The service only builds a path and does not check it.
 */
#include "controlsocket.h"

#include <sys/stat.h>

#include <cstdlib>

namespace korvane {
namespace {

bool IsSocket(const std::string& path) {
  struct stat status {};
  // stat follows symbolic links, so a link to a socket counts; a missing path or another file type
  // gives false.
  return ::stat(path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode);
}

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  // An unset variable and an empty one both give "", which callers treat as absent.
  return value != nullptr ? value : "";
}

}  // namespace

std::string DefaultClientSocketPath() {
  const std::string installed = std::string(kPackageRuntimeFolder) + "/" + kControlSocketName;
  if (IsSocket(installed)) {
    return installed;
  }
  if (const std::string runtime = Variable("XDG_RUNTIME_DIR"); !runtime.empty()) {
    const std::string own = runtime + "/korvane/" + kControlSocketName;
    if (IsSocket(own)) {
      return own;
    }
  }
  // When neither candidate is a socket, the installed path is still returned, so callers always
  // get a path.
  return installed;
}

std::string DefaultServiceSocketPath(const std::string& homeFolder) {
  // systemd may list several folders, separated by colons: the first is the service's own.
  std::string runtime = Variable("RUNTIME_DIRECTORY");
  // Without a colon, find gives npos and substr keeps the whole text.
  runtime = runtime.substr(0, runtime.find(':'));
  return (runtime.empty() ? homeFolder : runtime) + "/" + kControlSocketName;
}

}  // namespace korvane
