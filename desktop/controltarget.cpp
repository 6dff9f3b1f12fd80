/*
 * Builds control targets and decides whether an address names this machine, which For uses to
 * choose the local socket over TCP.
 */
#include "controltarget.h"

#include <QHostAddress>
#include <QNetworkInterface>

namespace korvane {

std::string TControlTarget::Text() const {
  return IsLocal() ? SocketPath.toStdString() : Address.toStdString() + ":" + std::to_string(Port);
}

TControlTarget TControlTarget::Tcp(const QString& address, int port) {
  TControlTarget target;
  target.Address = address;
  target.Port = port;
  return target;
}

TControlTarget TControlTarget::Local(const QString& socketPath) {
  TControlTarget target;
  target.SocketPath = socketPath;
  return target;
}

TControlTarget TControlTarget::For(const QString& address, int port, const QString& socketPath) {
  return IsThisMachine(address) ? Local(socketPath) : Tcp(address, port);
}

bool TControlTarget::IsThisMachine(const QString& address) {
  const QString trimmed = address.trimmed();
  // "localhost" is matched by name, in any case; no other name is looked up here.
  if (trimmed.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0) {
    return true;
  }
  QHostAddress host;
  if (!host.setAddress(trimmed)) {
    return false;  // another host's name: resolved by the connection, not here
  }
  bool isV4 = false;
  const quint32 v4 = host.toIPv4Address(&isV4);  // also the IPv4 inside a mapped address
  if (isV4) {
    host = QHostAddress(v4);
  }
  if (host.isLoopback() || host == QHostAddress::AnyIPv4 || host == QHostAddress::AnyIPv6) {
    return true;
  }
  // Otherwise the address counts only when one of this machine's interfaces has it.
  return QNetworkInterface::allAddresses().contains(host);
}

}  // namespace korvane
