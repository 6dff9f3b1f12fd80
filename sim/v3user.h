// The SNMPv3 user a simulated box sends its traps as (user-based security model, RFC 3414):
// name, the box's own engine ID (authoritative for traps), authentication and privacy
// protocols with their passphrases. Plain data plus the checks and texts the options need.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korvane::sim {

enum class TAuthProtocol { None, Sha1, Sha224, Sha256, Sha384, Sha512 };
enum class TPrivProtocol { None, Aes128, Aes192, Aes256 };

struct TV3User {
  std::string Name;               // empty: no v3 user configured
  std::vector<uint8_t> EngineId;  // empty: derived from the box's MAC (MacEngineId)
  TAuthProtocol Auth = TAuthProtocol::None;
  std::string AuthPassphrase;
  TPrivProtocol Priv = TPrivProtocol::None;
  std::string PrivPassphrase;

  // "" when the user can send traps, else what is wrong with it.
  std::string Check() const;
  // "korvane authPriv SHA-256/AES" for the log.
  std::string Describe() const;
};

// "none", "SHA", "SHA-224", ... "SHA-512" (case-insensitive); false for anything else.
bool ParseAuthProtocol(const std::string& text, TAuthProtocol& protocol);
// "none", "AES" (= "AES-128"), "AES-192", "AES-256" (case-insensitive); false otherwise.
bool ParsePrivProtocol(const std::string& text, TPrivProtocol& protocol);
const char* AuthProtocolName(TAuthProtocol protocol);
const char* PrivProtocolName(TPrivProtocol protocol);

// Hex digits, optionally with a leading "0x" and ':' or '-' between bytes; false otherwise.
bool ParseHex(const std::string& text, std::vector<uint8_t>& bytes);
std::string ToHex(const std::vector<uint8_t>& bytes);

// The engine ID a box reports for itself (RFC 3411 SnmpEngineID): 0x80 | enterprise 32473
// in four bytes, format 3 (MAC address), the six MAC bytes: 80007ed903 + MAC. Empty when
// `mac` is not six hex pairs.
std::vector<uint8_t> MacEngineId(const std::string& mac);

}  // namespace korvane::sim
