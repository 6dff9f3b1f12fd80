// Korvane2_srv: the Korvane service. Runs in the foreground (systemd starts it as a
// notify service), stops on SIGTERM or SIGINT, and keeps its settings, rules and log
// beside its executable, or in $KORVANE_HOME when that is set.
#include <pwd.h>

#include <csignal>
#include <cstring>
#include <exception>
#include <iostream>
#include <memory>
#include <string>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include "childcapabilities.h"
#include "controlserver.h"
#include "paths.h"
#include "rules.h"
#include "stopsignals.h"
#include "systemdunit.h"
#include "velmarapi.h"

namespace {

constexpr char kUsage[] =
    "Usage: Korvane2_srv [--install | --uninstall] [--unit-dir DIR]\n"
    "\n"
    "Without options the service runs in the foreground until SIGTERM or SIGINT.\n"
    "Its files lie beside the executable, or in $KORVANE_HOME when that is set:\n"
    "Korvane2_srv.ini (settings), Korvane2_srv.xml (rules), Korvane2_srv.log (log) and\n"
    "Korvane2_srv.key (key of stored secrets).\n"
    "\n"
    "  --install      write the systemd unit Korvane2_Service.service\n"
    "  --uninstall    remove that unit\n"
    "  --unit-dir DIR the folder of the unit (default /etc/systemd/system)\n"
    "  --help         this text\n";

int InstallOrUninstall(bool install, const std::string& unitFolder) {
  const korvane::TSystemdUnit unit(unitFolder);
  std::string error;
  const bool done =
      install ? unit.Install(korvane::ExecutablePath(), error) : unit.Uninstall(error);
  if (!done) {
    std::cerr << "Korvane2_srv: " << error << "\n";
    return 1;
  }
  std::cout << (install ? "Installed " : "Removed ") << unit.UnitPath() << "\n";
  if (install) {
    if (::getpwnam("korvane") == nullptr) {
      std::cout << "The unit runs the service as the system user korvane with its files in\n"
                   "/var/lib/korvane; create them, and the group whose members may use the\n"
                   "built-in password until one is set, with:\n"
                   "  install -d -m 0750 /var/lib/korvane\n"
                   "  adduser --system --group --home /var/lib/korvane --no-create-home korvane\n"
                   "  chown korvane:korvane /var/lib/korvane\n"
                   "  addgroup --system korvane-admin\n";
    }
    std::cout << "Enable and start it with: systemctl enable --now "
              << korvane::TSystemdUnit::kUnitName << "\n";
  }
  return 0;
}

int RunService() {
  // Writes to a peer that went away are errors of that connection, not of the process.
  std::signal(SIGPIPE, SIG_IGN);
  // A file size limit fails the write (the store reports it) instead of ending the service.
  std::signal(SIGXFSZ, SIG_IGN);

  // Before any thread starts, so that the stop signals reach only their own watch and no
  // thread keeps capabilities for the programs it starts.
  korvane::TStopSignals::Block();
  if (std::string error; !korvane::ClearInheritedCapabilities(error)) {
    std::cerr << "Korvane2_srv: " << error << "\n";
    return 1;
  }

  boost::asio::io_context io;
  auto work = boost::asio::make_work_guard(io);

  velmarapi::UdpStartup();
  velmarapi::XmlStartup();
  int status = 0;
  {
    korvane::TRules engine(io, korvane::ExecutablePath());
    // Without its control channel nobody could reach the service, and a program that took
    // its port meanwhile would pass for it: end, so that systemd shows the failure.
    if (!engine.Server().Start()) {
      std::cerr << "Korvane2_srv: the control port or socket cannot be opened (see the log)\n";
      status = 1;
    } else {
      korvane::TSystemdUnit::NotifyReady();
      const korvane::TStopSignals stopSignals([&engine, &io](int) {
        korvane::TSystemdUnit::NotifyStopping();
        engine.Stop([&io] { io.stop(); });
      });
      io.run();
    }
  }
  velmarapi::UdpShutdown();
  velmarapi::XmlShutdown();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  bool install = false;
  bool uninstall = false;
  std::string unitFolder;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--install") {
      install = true;
    } else if (argument == "--uninstall") {
      uninstall = true;
    } else if (argument == "--unit-dir" && i + 1 < argc) {
      unitFolder = argv[++i];
    } else if (argument == "--help" || argument == "-h") {
      std::cout << kUsage;
      return 0;
    } else {
      std::cerr << "Korvane2_srv: unknown option " << argument << "\n" << kUsage;
      return 2;
    }
  }
  if (install && uninstall) {
    std::cerr << "Korvane2_srv: --install and --uninstall exclude each other\n";
    return 2;
  }
  try {
    if (install || uninstall) {
      return InstallOrUninstall(install, unitFolder);
    }
    return RunService();
  } catch (const std::exception& error) {
    std::cerr << "Korvane2_srv: " << error.what() << "\n";
    return 1;
  }
}
