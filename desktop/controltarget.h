// Where a control client connects: the service's TCP port, or its local socket. Programs
// on the service's own machine always take the socket, whose peer the client can check (a
// program that took the TCP port while the service was down cannot pass for it there).
#pragma once

#include <QString>
#include <string>

namespace korvane {

struct TControlTarget {
  QString Address;     // TCP: host name or address
  int Port = 0;        // TCP
  QString SocketPath;  // not empty: the local socket

  bool IsLocal() const { return !SocketPath.isEmpty(); }
  // How log lines name it: "address:port", or the socket's path.
  std::string Text() const;

  static TControlTarget Tcp(const QString& address, int port);
  static TControlTarget Local(const QString& socketPath);
  // The target a program's settings name: the local socket `socketPath` when `address` is
  // this machine (a loopback address, "localhost", or an address of one of its interfaces),
  // else TCP to `address`:`port`.
  static TControlTarget For(const QString& address, int port, const QString& socketPath);
  // Whether `address` names this machine.
  static bool IsThisMachine(const QString& address);
};

}  // namespace korvane
