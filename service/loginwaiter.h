// One party whose logins wait in a login queue for their check: a control connection, or a
// login of the web board. Service thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace korvane {

class TLoginWaiter {
 public:
  virtual ~TLoginWaiter() = default;

  // The key that the login guard counts this party under (PeerKey).
  virtual const std::string& Key() const = 0;
  // A local user: known by name, and not counted in the budget for network peers.
  virtual bool IsLocal() const = 0;
  // Gone, or going: its waiting logins are dropped.
  virtual bool Closing() const = 0;

  // Logins that wait for their check, oldest first; while there are any, the party waits in
  // its peer's queue (LoginQueued).
  std::deque<std::vector<uint8_t>> WaitingLogins;
  bool LoginQueued = false;
};

}  // namespace korvane
