// Pure decoder of one trap datagram into the library's trap records (PROTOCOL.md, section
// 3), built on net-snmp's BER parser. Takes arbitrary bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "records.h"

namespace velmarapi {

enum class TTrapKind { None, Binary, Sensor, ColdStart };

struct TDecodedTrap {
  TTrapKind Kind = TTrapKind::None;
  long Version = -1;      // of the message: 0 v1, 1 v2c, 3 v3
  std::string Community;  // of a v1/v2c message
  TBinaryTrap Binary;
  TSensorTrap Sensor;
  TColdStartTrap ColdStart;
};

// `source` is the IPv4 text of the datagram's sender, which becomes the trap's address (a v1
// agent-addr field is not trusted). 0 and `trap` filled, or -1 for a
// datagram that is not one of the device traps. Serialised internally: Debian's net-snmp is
// not reentrant, so concurrent callers take turns.
int DecodeTrap(const uint8_t* data, size_t size, const std::string& source, TDecodedTrap& trap);

// The version field of an SNMP message (0 v1, 1 v2c, 3 v3), or -1 for other bytes.
long SnmpVersionOf(const uint8_t* data, size_t size);

}  // namespace velmarapi
