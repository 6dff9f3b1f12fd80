// Who is at the other end of a local (Unix-domain) socket, as the kernel tells it
// (SO_PEERCRED, SO_PEERGROUPS), and whether that is the service a socket path belongs to.
// No state; any thread.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace korvane {

struct TPeerCredentials {
  uid_t Uid = 0;
  gid_t Gid = 0;
  pid_t Pid = 0;
  std::vector<gid_t> Groups;  // supplementary groups of the peer process

  bool InGroup(gid_t group) const;
};

// The peer of the connected local socket `fd`; nullopt when the kernel does not tell (not a
// local socket).
std::optional<TPeerCredentials> PeerCredentials(int fd);

// Whether the peer of a connection to `socketPath` is the service that lives there: the
// user that owns the socket's folder (which only that user can put a socket in), or root.
// False with `why` set otherwise.
bool IsServiceAt(const std::string& socketPath, const TPeerCredentials& peer, std::string& why);

// "NAME (uid N)", or "uid N" for a user without a name.
std::string UserText(uid_t uid);

}  // namespace korvane
