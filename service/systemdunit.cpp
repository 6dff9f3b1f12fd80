/*
 * Writes and removes the systemd unit file that starts the service, and sends systemd readiness
 * and stopping notices. UnitText fills the unit template's ExecStart placeholder with the
 * executable path, quoted. Install writes that text atomically and sets its mode, and Uninstall
 * deletes it. The two Notify calls go through sd_notify.
 */
#include "systemdunit.h"

#include <sys/stat.h>
#include <systemd/sd-daemon.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "atomicfile.h"
#include "unittemplate.h"

namespace korvane {

TSystemdUnit::TSystemdUnit(std::string unitFolder)
    : unitFolder_(unitFolder.empty() ? kDefaultUnitFolder : std::move(unitFolder)) {}

std::string TSystemdUnit::UnitPath() const {
  return unitFolder_ + "/" + kUnitName;
}

std::string TSystemdUnit::UnitText(const std::string& executablePath) {
  // systemd splits ExecStart at blanks: quote the path, escaping what the quotes enclose.
  std::string quoted = "\"";
  for (char c : executablePath) {
    if (c == '"' || c == '\\') {
      quoted += '\\';
    }
    // '%' is doubled because systemd reads it as a specifier, so "/a%b" becomes "/a%%b". Quotes
    // and backslashes get a backslash in front.
    quoted += c == '%' ? std::string("%%") : std::string(1, c);
  }
  quoted += '"';
  std::string text = kUnitTemplate;
  const std::string placeholder = "@KORVANE_EXEC_START@";
  // Only the first placeholder in the template is replaced.
  text.replace(text.find(placeholder), placeholder.size(), quoted);
  return text;
}

bool TSystemdUnit::Install(const std::string& executablePath, std::string& error) const {
  if (!WriteFileAtomically(UnitPath(), UnitText(executablePath)) ||
      ::chmod(UnitPath().c_str(), 0644) != 0) {
    error = "cannot write " + UnitPath() + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

bool TSystemdUnit::Uninstall(std::string& error) const {
  // ENOENT counts as success, so removing twice is not an error.
  if (std::remove(UnitPath().c_str()) != 0 && errno != ENOENT) {
    error = "cannot remove " + UnitPath() + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

void TSystemdUnit::NotifyReady() {
  sd_notify(0, "READY=1");
}

void TSystemdUnit::NotifyStopping() {
  sd_notify(0, "STOPPING=1");
}

}  // namespace korvane
