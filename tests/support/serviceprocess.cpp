/*
 * Sets up a private folder holding a copy of the service executable, writes its settings file with
 * free loopback ports, starts the service as a child process and follows its log file to tell when
 * it listens. Settings, rules and log paths follow home_, so SetHome must come before
 * WriteSettings and Start. The destructor stops a running service and deletes the folder.
 */
#include "serviceprocess.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "childprocess.h"
#include "loopbacksocket.h"

namespace korvane::testing {

// The socket is bound to get a free port and closed again at once, so the port is only known to be
// free at that moment.
int FreePort(bool udp) {
  return LoopbackSocket(udp ? SOCK_DGRAM : SOCK_STREAM).Port();
}

ServiceProcess::ServiceProcess() : controlPort_(FreePort()), trapPort_(FreePort(true)) {
  std::string pattern = std::filesystem::temp_directory_path().string() + "/korvane-srv-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("cannot make a temporary folder");
  }
  folder_ = pattern;
  home_ = folder_;
  // The service finds its files beside its executable, so it runs from a copy.
  std::filesystem::copy_file(KORVANE_SERVICE_BINARY, folder_ + "/Korvane2_srv");
}

ServiceProcess::~ServiceProcess() {
  if (Running()) {
    Stop();
  }
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(folder_, ignored);
}

void ServiceProcess::InstallProgram(const std::string& source, const std::string& name) const {
  std::filesystem::copy_file(source, folder_ + "/" + name,
                             std::filesystem::copy_options::overwrite_existing);
}

void ServiceProcess::InstallScript(const std::string& name, const std::string& text) const {
  const std::string path = folder_ + "/" + name;
  std::ofstream(path) << text;
  // owner_all sets read, write and execute for the owner only.
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

void ServiceProcess::WriteSettings(const std::string& extraLines) {
  const std::pair<std::string, std::string> defaults[] = {
      {"ControlPort", std::to_string(controlPort_)},
      {"SnmpPort", std::to_string(trapPort_)},
      {"RefAddr", "127.0.0.1"},
      {"TsrSmsIP", "127.0.0.1"},
      {"ControlSocket", SocketPath()},
      {"AllowBuiltInPassword", "1"},
  };
  std::ofstream ini(SettingsPath());
  ini << "[GENERAL]\n";
  for (const auto& [key, value] : defaults) {
    const std::string line = key + "=";
    // A default is skipped when the extra lines start with its key or hold it after a newline.
    // With "SnmpPort=9162\n", the default SnmpPort line is left out and the extra one is written
    // after the other defaults.
    if (extraLines.rfind(line, 0) != 0 && extraLines.find("\n" + line) == std::string::npos) {
      ini << line << value << "\n";
    }
  }
  ini << extraLines;
}

void ServiceProcess::Start() {
  if (!std::filesystem::exists(SettingsPath())) {
    WriteSettings();
  }
  // This is the size of the log before this start, so a listening line from an earlier run is not
  // taken for this one.
  const size_t logBefore = Log().size();
  ChildProcess::Options options;
  options.Output = ChildProcess::Stream::kInherit;  // the service writes its log to a file
  if (home_ != folder_) {
    options.Environment.push_back("KORVANE_HOME=" + home_);
  }
  process_ = std::make_unique<ChildProcess>(std::vector<std::string>{folder_ + "/Korvane2_srv"},
                                            std::move(options));
  if (!process_->Started()) {
    process_.reset();
    throw std::runtime_error("cannot start the service");
  }
  // The log of an earlier run may already hold the line: look only at what this run wrote.
  constexpr char kListening[] = "Control Server: Listen on port";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Polls the log file every 20 ms for up to 10 seconds; a timeout is reported as a test failure,
  // not an exception.
  while (Log().find(kListening, logBefore) == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (Log().find(kListening, logBefore) == std::string::npos) {
    ADD_FAILURE() << "the service did not start listening; its log:\n" << Log();
  }
}

pid_t ServiceProcess::Pid() const {
  return process_ ? process_->Pid() : -1;
}

bool ServiceProcess::Running() const {
  return process_ && process_->Running();
}

int ServiceProcess::Stop(int signal) {
  // Stop also returns -1 when no process was started or it already ended.
  if (!Running()) {
    return -1;
  }
  const int code = process_->Stop(signal);
  process_.reset();
  return code;
}

std::string ServiceProcess::Log() const {
  std::ifstream in(LogPath(), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool ServiceProcess::WaitForLog(const std::string& text, std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (Log().find(text) != std::string::npos) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace korvane::testing
