// The stored login password and the challenge-response login.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvane {

class TIniFile;

// The password's bytes (UTF-8 is the system code page), cut to 16 and zero-filled. It is
// the TEA key of the login exchange.
using TPasswordKey = std::array<uint8_t, 16>;

// The 9 bytes a token carries: 8 data bytes and a check byte that makes their sum 0 mod 256.
using TTokenBytes = std::array<uint8_t, 9>;

inline constexpr size_t kTokenLength = 12;
inline constexpr char kPasswordSection[] = "GENERAL";
inline constexpr char kPasswordKeyName[] = "Password";
// The operator's password: stored the same way, under its own key. No built-in default.
inline constexpr char kOperatorPasswordKeyName[] = "OperatorPassword";

// These functions keep no state; any thread may call them.

TPasswordKey PasswordKey(std::string_view password);
// The key's bytes up to the first zero byte, at most 16.
std::string PasswordText(const TPasswordKey& key);

// The stored password of the settings file, or the installation default when it stores none.
TPasswordKey ReadPassword(const TIniFile& settings);
// The password stored under `keyName`; nullopt when the file stores none there.
std::optional<TPasswordKey> ReadStoredPassword(const TIniFile& settings, std::string_view keyName);
// Stores `key` enciphered with fresh random filler under `keyName`. False when the file
// cannot be written.
bool WritePassword(TIniFile& settings, const TPasswordKey& key,
                   std::string_view keyName = kPasswordKeyName);

// A new 12-character challenge: the version bytes, five random bytes, the check byte.
std::string MakeChallenge(uint8_t major, uint8_t minor, uint8_t build);

// The 9 bytes of a 12-character token; nullopt when it does not decode to 9 bytes or the
// check byte is wrong.
std::optional<TTokenBytes> DecodeToken(std::string_view token);

// The answer to `challenge` under `key`; nullopt when the challenge fails its check.
std::optional<std::string> MakeResponse(std::string_view challenge, const TPasswordKey& key);

}  // namespace korvane
