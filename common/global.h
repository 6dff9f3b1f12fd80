// The service's global settings (trap port, SMS gateways, mail server, reference host,
// logging) and two states that the service reports with them.
#pragma once

#include <cstdint>
#include <string>

#include "persist.h"

namespace korvane {

class TGlobal : public TPersist {
 public:
  TGlobal();

  int ReadBinary(const uint8_t* data, int length) override;
  int WriteBinary(uint8_t* buffer, int capacity) const override;

  int32_t SnmpState = 0;     // trap receiver: 1 running, 0 not, -1 restart failed
  int32_t RefPingState = 0;  // 0 unknown, 1 not used, 2 reachable, 3 not reachable
  int32_t LogFileEnable = 1;
  int32_t SnmpPort = 162;
  std::string TsrSmsIP = "192.168.1.99";
  int32_t TsrSmsPort = 80;
  std::string TsrSmsService = "service.xml";
  std::string LocalSmsIP = "127.0.0.1";
  int32_t LocalSmsPort = 3625;
  std::string SmtpServer;
  int32_t SmtpPort = 25;
  std::string SmtpFrom;
  int32_t SmtpAuth = 0;
  int32_t SmtpStarttls = 0;
  std::string SmtpUser;
  std::string SmtpPass;                // plain here; protected in the settings file
  std::string RefAddr = "dns.google";  // a public host that answers pings
  // Who may send traps (trapsecuritytext.h): versions, the v1/v2c community (empty: any)
  // and the SNMPv3 users with their keys. The last two are secrets like SmtpPass.
  std::string TrapVersions = "v1,v2c,v3";
  std::string TrapCommunity;
  std::string TrapUsers;
  // The alarm board in a browser: the address it listens on (host:port; empty: off), and the
  // certificate and key files of its HTTPS (empty: a pair the service makes itself).
  std::string WebAddress;
  std::string WebCertFile;
  std::string WebKeyFile;

 private:
  template <class Self, class Cursor>
  static Cursor& Items(Self& self, Cursor& cursor);
};

}  // namespace korvane
