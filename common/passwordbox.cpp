/*
 * Seals and opens a new password with libsodium secretbox under a per-connection key. BoxKey
 * hashes the purpose string and the connection's challenge, keyed with the administrator's
 * password key, so the same administrator key gives a different box key for each challenge.
 * SealPassword writes a random nonce followed by the secretbox output. OpenPassword checks the
 * length, rederives the same key from the same two inputs and verifies before it returns anything.
 * Both wipe the derived key before returning.
 */
#include "passwordbox.h"

#include <sodium.h>

#include <array>
#include <cstdlib>

namespace korvane {
namespace {

using TBoxKey = std::array<uint8_t, crypto_secretbox_KEYBYTES>;

// Binds the key to its purpose, so that it is never the key of anything else.
constexpr std::string_view kPurpose = "Korvane password box 1";

TBoxKey BoxKey(const TPasswordKey& administratorKey, std::string_view challenge) {
  // sodium_init returns 0 or 1 when libsodium is ready, even if it was initialized before, so
  // calling it on every derivation is harmless; only a negative result means failure.
  if (sodium_init() < 0) {
    std::abort();  // no cryptographic source: nothing here may go on
  }
  TBoxKey key{};
  crypto_generichash_state state;
  // Keyed generic hash: the administrator key is the hash key and the output length equals the
  // secretbox key size. The purpose goes in before the challenge; it has a fixed length, so the
  // two inputs cannot be split differently.
  crypto_generichash_init(&state, administratorKey.data(), administratorKey.size(), key.size());
  crypto_generichash_update(&state, reinterpret_cast<const uint8_t*>(kPurpose.data()),
                            kPurpose.size());
  crypto_generichash_update(&state, reinterpret_cast<const uint8_t*>(challenge.data()),
                            challenge.size());
  crypto_generichash_final(&state, key.data(), key.size());
  return key;
}

}  // namespace

std::vector<uint8_t> SealPassword(const TPasswordKey& administratorKey, std::string_view challenge,
                                  const TPasswordKey& password) {
  TBoxKey key = BoxKey(administratorKey, challenge);
  // Layout: nonce, then the MAC and ciphertext that crypto_secretbox_easy writes, so the size is
  // the nonce, the MAC and one byte per password byte.
  std::vector<uint8_t> sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES +
                              password.size());
  // A fresh random nonce for each seal, read back from the front of the sealed bytes when it is
  // opened.
  randombytes_buf(sealed.data(), crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(sealed.data() + crypto_secretbox_NONCEBYTES, password.data(),
                        password.size(), sealed.data(), key.data());
  sodium_memzero(key.data(), key.size());
  return sealed;
}

std::optional<TPasswordKey> OpenPassword(const TPasswordKey& administratorKey,
                                         std::string_view challenge,
                                         std::span<const uint8_t> sealed) {
  TPasswordKey password{};
  // Only a sealed form of exactly nonce, MAC and password length is tried, so a short or padded
  // input is refused before any key is derived.
  if (sealed.size() != crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + password.size()) {
    return std::nullopt;
  }
  TBoxKey key = BoxKey(administratorKey, challenge);
  const int opened = crypto_secretbox_open_easy(
      password.data(), sealed.data() + crypto_secretbox_NONCEBYTES,
      sealed.size() - crypto_secretbox_NONCEBYTES, sealed.data(), key.data());
  // The key is wiped before the result is checked, so it is cleared on both the success and the
  // failure path.
  sodium_memzero(key.data(), key.size());
  if (opened != 0) {
    return std::nullopt;
  }
  return password;
}

}  // namespace korvane
