// Where the service's local control socket lies. The service listens there beside its TCP
// port; the desktop programs and korvanectl use it whenever their address is this machine.
#pragma once

#include <string>

namespace korvane {

inline constexpr char kControlSocketName[] = "Korvane2_srv.sock";
// The installed service's runtime folder (its unit makes it, owned by the service's user).
inline constexpr char kPackageRuntimeFolder[] = "/run/korvane";

// The socket a program on this machine connects to when its settings name none: the
// installed service's, else the one in this user's runtime folder ($XDG_RUNTIME_DIR/korvane,
// where a service run by this user from a build tree may put it), else the installed one.
std::string DefaultClientSocketPath();

// The socket the service listens on when its settings name none: in the runtime folder
// systemd made for it ($RUNTIME_DIRECTORY), else in `homeFolder` beside its settings.
std::string DefaultServiceSocketPath(const std::string& homeFolder);

}  // namespace korvane
