// The client settings file that the desktop programs and korvanectl share: where the
// service's control port is. Section GENERAL, keys Address and Port, and Socket: the
// service's local socket, used instead of the port when Address is this machine (default:
// DefaultClientSocketPath()).
#pragma once

#include <string>

#include "controlprotocol.h"

namespace korvane {

struct TClientSettings {
  static constexpr char kDefaultAddress[] = "127.0.0.1";
  static constexpr int kDefaultPort = kDefaultControlPort;

  std::string Address = kDefaultAddress;
  int Port = kDefaultPort;
  std::string Socket;  // empty: the default

  // $APPDATA/Velmar/Korvane/Korvane_client.ini when APPDATA is set, else the same under the
  // XDG config home ($XDG_CONFIG_HOME, or ~/.config).
  static std::string DefaultPath();
  // The file's values; a missing file or key gives the default.
  static TClientSettings Load(const std::string& path);
  // Creates the folders and writes Address and Port, and Socket when it is set (a socket set
  // in the file is kept); false when that fails.
  bool Store(const std::string& path) const;
};

}  // namespace korvane
