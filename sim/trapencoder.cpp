/*
 * Builds SNMP trap messages from a TTrapPdu with the BER helpers. EncodeTrapPdu puts the varbind
 * list together with the header fields of the chosen version into a tagged PDU. EncodeTrap wraps
 * that PDU with the version number and community into a whole message.
 */
#include "trapencoder.h"

#include "ber.h"

namespace korvane::sim {
namespace {

using namespace ber;

constexpr uint8_t kTrapV1 = 0xA4;
constexpr uint8_t kTrapV2 = 0xA7;

// A varbind is a sequence of its OID followed by its already encoded value.
TBytes Varbind(const std::vector<uint32_t>& oid, const TBytes& value) {
  TBytes content = Oid(oid);
  Append(content, value);
  return Tlv(kSequence, content);
}

}  // namespace

std::vector<uint8_t> EncodeTrapPdu(const TTrapPdu& pdu) {
  TBytes varbinds;
  if (!pdu.V1) {
    // In v2 the uptime, as time ticks, and the trap OID come first as two varbinds, ahead of the
    // caller's; v1 carries the uptime in its header instead.
    Append(varbinds, Varbind({1, 3, 6, 1, 2, 1, 1, 3, 0}, Integer(pdu.UpTime, kTimeTicks)));
    Append(varbinds, Varbind({1, 3, 6, 1, 6, 3, 1, 1, 4, 1, 0}, Oid(pdu.TrapOid)));
  }
  for (const TVarbind& v : pdu.Varbinds) {
    Append(varbinds, Varbind(v.Oid, v.IsInteger ? Integer(v.Integer) : OctetString(v.Text)));
  }
  TBytes body;
  if (pdu.V1) {
    Append(body, Oid(pdu.Enterprise));
    Append(body, Tlv(kIpAddress, TBytes(pdu.AgentAddress, pdu.AgentAddress + 4)));
    Append(body, Integer(pdu.Generic));
    Append(body, Integer(pdu.Specific));
    Append(body, Integer(pdu.UpTime, kTimeTicks));
  } else {
    Append(body, Integer(pdu.RequestId));
    // Error status and error index are both 0 in a trap.
    Append(body, Integer(0));
    Append(body, Integer(0));
  }
  Append(body, Tlv(kSequence, varbinds));
  return Tlv(pdu.V1 ? kTrapV1 : kTrapV2, body);
}

std::vector<uint8_t> EncodeTrap(const TTrapPdu& pdu) {
  // The version field is 0 for v1 and 1 for v2c.
  TBytes message = Integer(pdu.V1 ? 0 : 1);
  Append(message, OctetString(pdu.Community));
  Append(message, EncodeTrapPdu(pdu));
  return Tlv(kSequence, message);
}

}  // namespace korvane::sim
