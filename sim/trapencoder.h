// BER encoder of SNMP v1 and v2c Trap PDUs, written from RFC 1157 / RFC 3416 so that the
// simulator does not share the library's decoder. v3 wraps the same v2 PDU (v3message.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korvane::sim {

struct TVarbind {
  std::vector<uint32_t> Oid;
  bool IsInteger = false;
  int32_t Integer = 0;
  std::string Text;
};

struct TTrapPdu {
  bool V1 = false;
  std::string Community = "public";
  uint32_t UpTime = 0;  // hundredths of a second
  // v1
  std::vector<uint32_t> Enterprise;
  uint8_t AgentAddress[4] = {0, 0, 0, 0};
  int Generic = 6;
  int Specific = 0;
  // v2c
  int32_t RequestId = 0;
  std::vector<uint32_t> TrapOid;
  std::vector<TVarbind> Varbinds;
};

// The whole v1 or v2c message with its community.
std::vector<uint8_t> EncodeTrap(const TTrapPdu& pdu);
// The Trap-PDU alone (v1 Trap-PDU or SNMPv2-Trap-PDU), as a v3 scoped PDU carries it.
std::vector<uint8_t> EncodeTrapPdu(const TTrapPdu& pdu);

}  // namespace korvane::sim
