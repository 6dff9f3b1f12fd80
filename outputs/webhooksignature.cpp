/*
 * Signs a webhook body. libsodium's streaming HMAC-SHA256 takes the secret as key and then the
 * exact body bytes, and the result is written as lower-case hex.
 */
#include "webhooksignature.h"

#include <sodium.h>

#include <array>

#include "hextext.h"

namespace korvane {

std::string WebhookSignature(std::string_view secret, std::string_view body) {
  crypto_auth_hmacsha256_state state;
  crypto_auth_hmacsha256_init(&state, reinterpret_cast<const unsigned char*>(secret.data()),
                              secret.size());
  crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(body.data()),
                                body.size());
  // Holds the 32-byte MAC, so the hex text is always 64 digits.
  std::array<unsigned char, crypto_auth_hmacsha256_BYTES> mac{};
  crypto_auth_hmacsha256_final(&state, mac.data());
  return "sha256=" + HexText(mac, THexLetters::Lower);
}

}  // namespace korvane
