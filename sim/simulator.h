// korvane_devsim's core: any number of simulated devices, each on its own loopback address
// and web port, the UDP search responder and the trap sender, on one io thread; driven by
// text commands (see Command and sim/README.md).
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "controllistener.h"
#include "searchresponder.h"
#include "simconfig.h"
#include "simdevice.h"
#include "trapsender.h"
#include "websession.h"

namespace korvane::sim {

struct TSimOptions {
  std::string TrapTarget;  // "127.0.0.1:1162"; empty: no traps
  TTrapVersion TrapVersion = TTrapVersion::V2c;
  TV3User V3User;  // for devices whose configuration names no v3 user
  std::string SearchAddress = "127.0.0.1";
  int SearchPort = 30501;  // 0 picks a free port
  bool ColdStartAtStart = true;
  int ControlPort = -1;  // loopback TCP control port; -1 none, 0 picks one
};

class TSimulator {
 public:
  // `log` is called on the io thread for everything the simulator does.
  TSimulator(std::vector<TSimDeviceConfig> devices, TSimOptions options, TSimLog log);
  ~TSimulator();
  TSimulator(const TSimulator&) = delete;
  TSimulator& operator=(const TSimulator&) = delete;

  // Binds every socket, then runs the io thread; false and `error` when a bind fails.
  bool Start(std::string& error);
  void Stop();

  size_t DeviceCount() const { return devices_.size(); }
  int WebPort(size_t index) const { return webPorts_.at(index); }
  const std::string& Address(size_t index) const { return devices_.at(index)->Config().Address; }
  int SearchPort() const;
  int ControlPort() const;

  // Runs one command line on the io thread and returns its reply; from any other thread.
  std::string Command(const std::string& line);

 private:
  std::string Execute(const std::string& line);
  int DeviceIndex(const std::string& token) const;  // -1 when none
  std::unique_ptr<boost::asio::ip::tcp::acceptor> Listen(const std::string& address, int port,
                                                         boost::system::error_code& ec);
  void Accept(size_t index);
  // Switches device `index` off (its web port closes) or on again (on the same port, with the
  // cold start of a power-up).
  std::string Power(size_t index, bool on);
  std::string SendTrap(size_t index, const TTrapEvent& event);
  void ShowTrapTarget();
  // "" when every device has a v3 user that can send, else the first one's problem.
  std::string CheckV3Users() const;
  // One line per device: its engine ID and user, for configuring the receiver.
  void LogV3Users();
  std::vector<velmarapi::TFoundDevice> Found() const;
  std::string Configure(const velmarapi::TFoundDevice& device, bool& known);

  boost::asio::io_context io_;
  TSimOptions options_;
  TSimLog log_;
  std::vector<std::shared_ptr<TSimDevice>> devices_;
  std::vector<std::unique_ptr<boost::asio::ip::tcp::acceptor>> acceptors_;
  std::vector<int> webPorts_;
  std::unique_ptr<TSearchResponder> responder_;
  std::unique_ptr<TTrapSender> traps_;
  std::unique_ptr<TControlListener> control_;
  std::thread thread_;
};

}  // namespace korvane::sim
