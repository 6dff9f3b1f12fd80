// Runs the real service executable from a temporary folder of its own, as it would run when
// installed: its settings, rules and log files lie beside the copy. Ports are chosen free at
// run time and everything stays on loopback.
#pragma once

#include <signal.h>

#include <chrono>
#include <memory>
#include <string>

namespace korvane::testing {

class ChildProcess;

// A port nothing listens on right now (TCP or UDP), from the kernel's ephemeral range.
int FreePort(bool udp = false);

class ServiceProcess {
 public:
  ServiceProcess();
  ~ServiceProcess();  // stops the service and removes the folder
  ServiceProcess(const ServiceProcess&) = delete;
  ServiceProcess& operator=(const ServiceProcess&) = delete;

  const std::string& Folder() const { return folder_; }
  // The folder of the service's own files (KORVANE_HOME); the service's folder unless set.
  const std::string& Home() const { return home_; }
  // Before WriteSettings and Start: the service keeps its files in `folder` from now on.
  void SetHome(const std::string& folder) { home_ = folder; }
  std::string SettingsPath() const { return home_ + "/Korvane2_srv.ini"; }
  std::string RulesPath() const { return home_ + "/Korvane2_srv.xml"; }
  std::string LogPath() const { return home_ + "/Korvane2_srv.log"; }
  pid_t Pid() const;
  // The local control socket that WriteSettings names.
  std::string SocketPath() const { return home_ + "/Korvane2_srv.sock"; }
  int ControlPort() const { return controlPort_; }
  int TrapPort() const { return trapPort_; }

  // Places a copy of the program `source` beside the service as `name` (executable), as
  // the helpers the actions start are installed.
  void InstallProgram(const std::string& source, const std::string& name) const;
  // Writes an executable shell script `name` with `text` beside the service.
  void InstallScript(const std::string& name, const std::string& text) const;

  // Writes a settings file with the test's ports and local socket, where the built-in
  // password opens the TCP port to loopback peers (as in a build tree), and any extra lines
  // for GENERAL; a key of the extra lines replaces the default one.
  void WriteSettings(const std::string& extraLines = {});
  // Starts the service and waits until its control port listens.
  void Start();
  // Sends `signal` (SIGTERM by default), then waits for the exit: the exit status, or -1
  // when it had to be killed.
  int Stop(int signal = SIGTERM);
  bool Running() const;

  std::string Log() const;
  // Waits until the log holds `text`; false after `timeout`.
  bool WaitForLog(const std::string& text,
                  std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

 private:
  std::string folder_;
  std::string home_;
  int controlPort_;
  int trapPort_;
  std::unique_ptr<ChildProcess> process_;
};

}  // namespace korvane::testing
