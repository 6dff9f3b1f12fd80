// An SNMPv3 message (RFC 3412) around a PDU, secured by the user-based security model
// (RFC 3414): the scoped PDU in the clear or AES-CFB128 encrypted (RFC 3826), and the whole
// message authenticated with a truncated HMAC (RFC 3414 for SHA-1, RFC 7860 for SHA-2).
// The sender is the authoritative engine, as for every trap.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "usmkeys.h"
#include "v3user.h"

namespace korvane::sim {

struct TV3Message {
  int32_t MessageId = 0;
  std::vector<uint8_t> EngineId;  // the sender's, also the context engine ID
  uint32_t EngineBoots = 1;
  uint32_t EngineTime = 0;  // seconds since the engine started
  std::string UserName;
  TAuthProtocol Auth = TAuthProtocol::None;
  TPrivProtocol Priv = TPrivProtocol::None;
  TUsmKeys Keys;      // localised for EngineId
  uint64_t Salt = 0;  // the privacy parameter; must differ for every message under one key

  // The whole datagram with `pdu` (one BER PDU, such as an SNMPv2-Trap-PDU) as the scoped
  // PDU's data; empty when a key is missing or the crypto library fails.
  std::vector<uint8_t> Encode(const std::vector<uint8_t>& pdu) const;
};

// Length of msgAuthenticationParameters: the HMAC truncated to 12 (SHA-1), 16 (SHA-224),
// 24 (SHA-256), 32 (SHA-384) or 48 (SHA-512) bytes; 0 without authentication.
size_t AuthParameterLength(TAuthProtocol protocol);

}  // namespace korvane::sim
