// The device trap inside a PDU that net-snmp has parsed (and, for SNMPv3, authenticated and
// decrypted): shared by the v1/v2c decoder and the SNMPv3 receiver.
#pragma once

#include <string>

#include "netsnmp.h"
#include "trapdecoder.h"

namespace velmarapi {

// 0 and `trap` filled, or -1 for a PDU that is not one of the device traps. The address of
// the trap is `source`, the datagram's sender.
int ClassifyTrapPdu(const netsnmp_pdu& pdu, const std::string& source, TDecodedTrap& trap);

}  // namespace velmarapi
