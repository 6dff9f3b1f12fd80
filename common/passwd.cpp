/*
 * Keeps the login password in the settings file, enciphered with TEA under a key built into the
 * program, and builds the 9-byte challenge and response tokens sent as Base64. A stored value is
 * four 8-byte blocks, each holding 4 key bytes and 4 random filler bytes; reading deciphers them
 * and keeps the key bytes. A challenge carries version bytes, random bytes and a check byte; the
 * response enciphers its first 8 bytes under the password key. Random bytes come from libsodium.
 */
#include "passwd.h"

#include <sodium.h>

#include <algorithm>
#include <cstdlib>
#include <span>

#include "buildsettings.h"
#include "inifile.h"
#include "teaauth.h"

namespace korvane {
namespace {

constexpr int kBlocks = 4;
// 4 blocks of 8 bytes: 32 stored bytes carry the 16 key bytes.
constexpr size_t kStoredSize = kBlocks * 8;

constexpr int HexValue(char c) {
  return c >= '0' && c <= '9'   ? c - '0'
         : c >= 'A' && c <= 'F' ? c - 'A' + 10
         : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                : -1;
}

constexpr bool IsStorageKeyValid(std::string_view hex) {
  return hex.size() == 32 &&
         std::all_of(hex.begin(), hex.end(), [](char c) { return HexValue(c) >= 0; });
}
// The build fails on a malformed key, so StorageKey never meets a -1 digit.
static_assert(IsStorageKeyValid(build::kStorageKeyHex),
              "KORVANE_STORAGE_KEY must be 32 hex digits");

// Each pair of hex digits gives one byte, first digit high: "A7" is 10 * 16 + 7 = 167.
constexpr TPasswordKey StorageKey() {
  TPasswordKey key{};
  for (size_t i = 0; i < key.size(); ++i) {
    key[i] = static_cast<uint8_t>(HexValue(build::kStorageKeyHex[2 * i]) * 16 +
                                  HexValue(build::kStorageKeyHex[2 * i + 1]));
  }
  return key;
}

void RandomBytes(std::span<uint8_t> out) {
  // Idempotent and thread-safe; picks the kernel's random source.
  if (sodium_init() < 0) {
    std::abort();  // no cryptographic random source: nothing here may go on
  }
  randombytes_buf(out.data(), out.size());
}

// Sets byte 8 so that the 9 bytes sum to 0 mod 256.
void SetCheckByte(TTokenBytes& bytes) {
  // Example: data bytes summing to 300 give 44 mod 256, so byte 8 is 212 and the nine sum to 256,
  // i.e. 0.
  uint8_t sum = 0;
  for (size_t i = 0; i < 8; ++i) {
    sum = static_cast<uint8_t>(sum + bytes[i]);
  }
  bytes[8] = static_cast<uint8_t>(-sum);
}

}  // namespace

TPasswordKey PasswordKey(std::string_view password) {
  TPasswordKey key{};
  // "abc" gives its three bytes and 13 zeros; a password longer than 16 bytes loses the rest.
  std::copy_n(password.begin(), std::min(password.size(), key.size()), key.begin());
  return key;
}

std::string PasswordText(const TPasswordKey& key) {
  // Text stops at the first zero byte; a key with all 16 bytes nonzero gives 16 characters.
  const auto end = std::find(key.begin(), key.end(), uint8_t{0});
  return std::string(key.begin(), end);
}

TPasswordKey ReadPassword(const TIniFile& settings) {
  // The default applies only when nothing is stored; any stored value is used as it deciphers.
  return ReadStoredPassword(settings, kPasswordKeyName)
      .value_or(PasswordKey(build::kDefaultPassword));
}

std::optional<TPasswordKey> ReadStoredPassword(const TIniFile& settings, std::string_view keyName) {
  const std::vector<uint8_t> value = settings.ReadBinary(kPasswordSection, keyName);
  if (value.empty()) {
    return std::nullopt;
  }
  // A short value leaves zero bytes in the missing places; bytes past the 32nd never count.
  std::array<uint8_t, kStoredSize> stored{};
  std::copy_n(value.begin(), std::min(value.size(), stored.size()), stored.begin());

  TTeaAuth tea;
  tea.SetKey(StorageKey());
  // All four blocks are deciphered in place.
  DecryptBlocks(tea, stored, stored);

  // Each block holds 4 key bytes, then 4 filler bytes.
  TPasswordKey key{};
  for (int block = 0; block < kBlocks; ++block) {
    std::copy_n(&stored[8 * block], 4, &key[4 * block]);
  }
  return key;
}

bool WritePassword(TIniFile& settings, const TPasswordKey& key, std::string_view keyName) {
  std::array<uint8_t, kStoredSize> stored{};
  for (int block = 0; block < kBlocks; ++block) {
    std::copy_n(&key[4 * block], 4, &stored[8 * block]);
    // Fresh filler at every write, so the same password gives different stored bytes each time.
    RandomBytes(std::span(stored).subspan(8 * block + 4, 4));
  }
  TTeaAuth tea;
  tea.SetKey(StorageKey());
  EncryptBlocks(tea, stored, stored);
  return settings.WriteBinary(kPasswordSection, keyName, stored);
}

std::string MakeChallenge(uint8_t major, uint8_t minor, uint8_t build) {
  // Bytes 0 to 2 are the version, 3 to 7 random, 8 the check byte.
  TTokenBytes bytes{major, minor, build};
  RandomBytes(std::span(bytes).subspan(3, 5));
  SetCheckByte(bytes);
  return Base64Encode(bytes);
}

std::optional<TTokenBytes> DecodeToken(std::string_view token) {
  // Base64 of exactly 9 bytes is 12 characters without padding (9 / 3 * 4), so any other length is
  // rejected before decoding.
  if (token.size() != kTokenLength) {
    return std::nullopt;
  }
  const std::vector<uint8_t> decoded = Base64Decode(token);
  if (decoded.size() != std::tuple_size_v<TTokenBytes>) {
    return std::nullopt;
  }
  TTokenBytes bytes{};
  std::copy(decoded.begin(), decoded.end(), bytes.begin());
  // The check byte is included, so the nine must sum to 0 mod 256.
  uint8_t sum = 0;
  for (const uint8_t byte : bytes) {
    sum = static_cast<uint8_t>(sum + byte);
  }
  if (sum != 0) {
    return std::nullopt;
  }
  return bytes;
}

std::optional<std::string> MakeResponse(std::string_view challenge, const TPasswordKey& key) {
  auto bytes = DecodeToken(challenge);
  if (!bytes) {
    return std::nullopt;
  }
  TTeaAuth tea;
  tea.SetKey(key);
  // Only the first 8 bytes, one TEA block, are enciphered; the check byte is then set anew so the
  // response passes DecodeToken.
  EncryptBlocks(tea, std::span(*bytes).first(8), std::span(*bytes).first(8));
  SetCheckByte(*bytes);
  return Base64Encode(*bytes);
}

}  // namespace korvane
