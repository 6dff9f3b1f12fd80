/*
 * Validates a v3 user and parses and prints its protocol names. It also converts hex text to bytes
 * and back, and builds an engine ID from a MAC string. A single table per protocol kind drives
 * both parsing, which compares upper-cased text, and printing, which returns the table's spelling.
 * Nothing here keeps state between calls.
 */
#include "v3user.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace korvane::sim {
namespace {

std::string Upper(std::string text) {
  for (char& ch : text) {
    ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  }
  return text;
}

// Each protocol value appears once, so AuthProtocolName returns exactly these spellings and
// parsing matches them in any case.
const std::pair<const char*, TAuthProtocol> kAuthNames[] = {
    {"none", TAuthProtocol::None},      {"SHA", TAuthProtocol::Sha1},
    {"SHA-224", TAuthProtocol::Sha224}, {"SHA-256", TAuthProtocol::Sha256},
    {"SHA-384", TAuthProtocol::Sha384}, {"SHA-512", TAuthProtocol::Sha512},
};
const std::pair<const char*, TPrivProtocol> kPrivNames[] = {
    {"none", TPrivProtocol::None},
    {"AES", TPrivProtocol::Aes128},
    {"AES-192", TPrivProtocol::Aes192},
    {"AES-256", TPrivProtocol::Aes256},
};

// RFC 3414 asks for passphrases of at least eight characters, and receivers refuse shorter.
constexpr size_t kMinPassphrase = 8;
// SnmpAdminString (SIZE(1..32)) for user names; SnmpEngineID is 5 to 32 bytes.
constexpr size_t kMaxUserName = 32;
constexpr size_t kMinEngineId = 5;
constexpr size_t kMaxEngineId = 32;

// Returns -1 for anything other than 0–9, a–f or A–F.
int HexDigit(char ch) {
  if (ch >= '0' && ch <= '9')
    return ch - '0';
  ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  if (ch >= 'a' && ch <= 'f')
    return ch - 'a' + 10;
  return -1;
}

}  // namespace

// Checks run in order and only the first failure is reported.
std::string TV3User::Check() const {
  if (Name.empty() || Name.size() > kMaxUserName) {
    return "the v3 user name needs 1 to 32 characters";
  }
  // An empty engine ID passes, because a MAC-derived one takes its place when traps are sent.
  if (!EngineId.empty() && (EngineId.size() < kMinEngineId || EngineId.size() > kMaxEngineId)) {
    return "the v3 engine ID needs 5 to 32 bytes";
  }
  if (Auth == TAuthProtocol::None && Priv != TPrivProtocol::None) {
    return "v3 privacy needs authentication too";
  }
  // The minimum is measured in bytes of the string.
  if (Auth != TAuthProtocol::None && AuthPassphrase.size() < kMinPassphrase) {
    return "the v3 authentication passphrase needs at least 8 characters";
  }
  if (Priv != TPrivProtocol::None && PrivPassphrase.size() < kMinPassphrase) {
    return "the v3 privacy passphrase needs at least 8 characters";
  }
  return {};
}

std::string TV3User::Describe() const {
  if (Auth == TAuthProtocol::None) {
    return Name + " noAuthNoPriv";
  }
  if (Priv == TPrivProtocol::None) {
    return Name + " authNoPriv " + AuthProtocolName(Auth);
  }
  return Name + " authPriv " + AuthProtocolName(Auth) + "/" + PrivProtocolName(Priv);
}

bool ParseAuthProtocol(const std::string& text, TAuthProtocol& protocol) {
  std::string wanted = Upper(text);
  for (const auto& [name, value] : kAuthNames) {
    if (wanted == Upper(name)) {
      protocol = value;
      return true;
    }
  }
  return false;
}

bool ParsePrivProtocol(const std::string& text, TPrivProtocol& protocol) {
  std::string wanted = Upper(text);
  // "AES-128" is folded into "AES" before the table lookup, so both spellings parse to Aes128.
  if (wanted == "AES-128") {
    wanted = "AES";
  }
  for (const auto& [name, value] : kPrivNames) {
    if (wanted == Upper(name)) {
      protocol = value;
      return true;
    }
  }
  return false;
}

// Returns "?" for a value missing from the table.
const char* AuthProtocolName(TAuthProtocol protocol) {
  for (const auto& [name, value] : kAuthNames) {
    if (value == protocol)
      return name;
  }
  return "?";
}

const char* PrivProtocolName(TPrivProtocol protocol) {
  for (const auto& [name, value] : kPrivNames) {
    if (value == protocol)
      return name;
  }
  return "?";
}

bool ParseHex(const std::string& text, std::vector<uint8_t>& bytes) {
  std::string digits;
  // rfind with position 0 acts as a starts-with test, so "0x" is skipped only at the very start.
  size_t start = text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0 ? 2 : 0;
  for (size_t i = start; i < text.size(); ++i) {
    char ch = text[i];
    // Separators are dropped wherever they occur, so "0a:0b", "0a-0b" and "0a0b" all give {0x0a,
    // 0x0b}.
    if (ch == ':' || ch == '-') {
      continue;
    }
    if (HexDigit(ch) < 0) {
      return false;
    }
    digits.push_back(ch);
  }
  // An odd or zero digit count fails, and `bytes` is left untouched because it is cleared only
  // after this check.
  if (digits.empty() || digits.size() % 2 != 0) {
    return false;
  }
  bytes.clear();
  for (size_t i = 0; i < digits.size(); i += 2) {
    bytes.push_back(static_cast<uint8_t>(HexDigit(digits[i]) * 16 + HexDigit(digits[i + 1])));
  }
  return true;
}

std::string ToHex(const std::vector<uint8_t>& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (uint8_t byte : bytes) {
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 0x0F]);
  }
  return text;
}

std::vector<uint8_t> MacEngineId(const std::string& mac) {
  std::vector<uint8_t> macBytes;
  if (!ParseHex(mac, macBytes) || macBytes.size() != 6) {
    return {};
  }
  constexpr uint32_t kEnterprise = 32473;
  constexpr uint8_t kFormatMac = 3;
  // Five header bytes followed by the six MAC bytes make an 11-byte engine ID, inside the 5–32
  // range that Check allows.
  std::vector<uint8_t> id{static_cast<uint8_t>(0x80 | (kEnterprise >> 24)),
                          static_cast<uint8_t>((kEnterprise >> 16) & 0xFF),
                          static_cast<uint8_t>((kEnterprise >> 8) & 0xFF),
                          static_cast<uint8_t>(kEnterprise & 0xFF), kFormatMac};
  id.insert(id.end(), macBytes.begin(), macBytes.end());
  return id;
}

}  // namespace korvane::sim
