// The web board as the engine runs it: started, restarted and stopped as the global settings
// WebAddress, WebCertFile and WebKeyFile say; fed with every change of the alarm desk; its
// logins checked with the control channel's passwords and limited by the control channel's
// login guard (one delay per peer and one budget for both ways in); its acknowledgements and
// mutes carried out by the alarm desk, recorded as "operator ADDRESS (web)". The board calls
// the TWebDesk side on its own thread; those calls only post work to the engine's loop.
// Everything else: engine thread only.
#pragma once

#include <memory>
#include <set>
#include <string>

#include <boost/asio/io_context.hpp>

#include "loginqueue.h"
#include "webdesk.h"

namespace korvane {

class TAlarm;
class TAlarmDesk;
class TClock;
class TControlServer;
class TGlobal;
class TLogger;
class TMuteList;
class TWebBoard;
class TWebLogin;
struct TServiceOptions;

class TWebBridge : public TWebDesk {
 public:
  struct TFiles {
    std::string Cert;  // the pair made when the settings name none
    std::string Key;
  };

  // Every reference must outlive the bridge; `server` must have started (its login guard and
  // check are shared).
  TWebBridge(boost::asio::io_context& io, TClock& clock, TLogger& logger, TControlServer& server,
             TAlarmDesk& desk, const TServiceOptions& options, TFiles files);
  ~TWebBridge() override;  // stops the board
  TWebBridge(const TWebBridge&) = delete;
  TWebBridge& operator=(const TWebBridge&) = delete;

  // Starts, restarts or stops the board as `global` says (nothing when its web settings are
  // what runs).
  void Apply(const TGlobal& global);
  // The port the board listens on, or 0 when it does not run.
  int LocalPort() const;

  // The alarm desk's changes.
  void AlarmChanged(const TAlarm& alarm);
  void MutesChanged(const TMuteList& mutes);

  // TWebDesk: called on the board's thread.
  void Login(const std::string& address, std::string password, TRoleAnswer done) override;
  void Acknowledge(int32_t role, const std::string& address, TAlarmAck request,
                   TResultAnswer done) override;
  void Mute(int32_t role, const std::string& address, TAlarmMute request,
            TResultAnswer done) override;
  void SendWhole() override;
  void Log(std::string line) override;

 private:
  void Start(const std::string& address, const std::string& certFile, const std::string& keyFile);
  // The certificate and key to use: those named, or the pair of TFiles (made when missing).
  bool Certificate(const std::string& certFile, const std::string& keyFile, std::string& cert,
                   std::string& key);
  void CheckLogin(TWebLogin& login, const std::vector<uint8_t>& password);
  // Runs `job` on the engine's thread, unless the bridge has gone by then.
  template <class Job>
  void OnEngine(Job job);

  boost::asio::io_context& io_;
  TClock& clock_;
  TLogger& logger_;
  TControlServer& server_;
  TAlarmDesk& desk_;
  const TServiceOptions& options_;
  TFiles files_;
  std::unique_ptr<TWebBoard> board_;
  // What the board was started with: address, certificate and key settings.
  std::string running_;
  TLoginQueue logins_;
  std::set<std::shared_ptr<TWebLogin>> waiting_;
  // Handlers posted to the engine's loop check this before touching the bridge.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace korvane
