// What the web board asks of the service. The board calls these on its own thread; an
// implementation hands the work to the engine, which owns the alarm table, and may call the
// answers on any thread (the board takes them back to its own).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "alarmack.h"
#include "alarmmute.h"
#include "alarmresult.h"

namespace korvane {

class TWebDesk {
 public:
  using TRoleAnswer = std::function<void(int32_t role)>;
  using TResultAnswer = std::function<void(const TAlarmResult& result)>;

  virtual ~TWebDesk() = default;

  // Checks `password` typed by the peer at `address` as the control channel's logins are
  // checked and limited: the role it earns (roNone: refused), once its turn came.
  virtual void Login(const std::string& address, std::string password, TRoleAnswer done) = 0;
  // Requests of a session that logged in as `role` from `address`.
  virtual void Acknowledge(int32_t role, const std::string& address, TAlarmAck request,
                           TResultAnswer done) = 0;
  virtual void Mute(int32_t role, const std::string& address, TAlarmMute request,
                    TResultAnswer done) = 0;
  // Puts the whole alarm table and the mutes into the board's inbox.
  virtual void SendWhole() = 0;
  // A line for the service's log.
  virtual void Log(std::string line) = 0;
};

}  // namespace korvane
