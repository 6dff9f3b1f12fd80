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
  // Outputs to other systems. The broker (mqtt:// or mqtts:// host:port; empty: off), its
  // client ID, login, the CA of a TLS broker and the topic prefix (empty: korvane/<host>).
  std::string MqttUrl;
  std::string MqttClientId;
  std::string MqttUser;
  std::string MqttPassword;  // a secret like SmtpPass
  std::string MqttCaFile;
  std::string MqttTopicPrefix;
  std::string WebhookUrls;     // space-separated http:// or https:// URLs; empty: none
  std::string WebhookSecret;   // signs each webhook body; a secret
  std::string MetricsAddress;  // host:port of the Prometheus endpoint; empty: off
  // Seconds a box that has sent traps may stay silent before the service polls it to learn
  // whether its traps are lost (it answers) or it is unreachable; 0: no box is watched unless
  // its own setting says so.
  int32_t TrapSilence = 0;
  // Seconds an alarm of a trap rule stays open before the service reads its sensor or input
  // from the box, and again as often while it stays open, to clear it when the clear trap was
  // lost; 0: never.
  int32_t PollConfirmAge = 300;

 private:
  template <class Self, class Cursor>
  static Cursor& Items(Self& self, Cursor& cursor);
};

}  // namespace korvane
