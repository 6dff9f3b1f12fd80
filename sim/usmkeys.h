// Keys of the user-based security model from passphrases: password-to-key (1 MiB of the
// passphrase repeated, hashed) and localisation with an engine ID, RFC 3414 A.2 for SHA-1 and
// RFC 7860 for the SHA-2 family; privacy keys from the privacy passphrase with the
// authentication hash, extended for AES-192/256 as receivers do when the hash is too short
// (the localised key re-hashed and appended). Computing a key costs a 1 MiB hash: callers keep
// the result.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "v3user.h"

namespace korvane::sim {

using TUsmKey = std::vector<uint8_t>;

struct TUsmKeys {
  TUsmKey Auth;  // localised authentication key (the hash's length); empty without auth
  TUsmKey Priv;  // AES key of the privacy protocol's length; empty without privacy

  // Both keys of `user` for `engineId`; empty keys when the crypto library fails.
  static TUsmKeys For(const TV3User& user, const std::vector<uint8_t>& engineId);
};

// Length of the protocol's hash in bytes (SHA-1: 20 ... SHA-512: 64); 0 for None.
size_t DigestLength(TAuthProtocol protocol);
// Ku: the passphrase repeated to 1,048,576 bytes and hashed.
TUsmKey PasswordToKey(TAuthProtocol protocol, std::string_view passphrase);
// Kul = H(Ku | engineID | Ku).
TUsmKey LocalizeKey(TAuthProtocol protocol, const TUsmKey& ku,
                    const std::vector<uint8_t>& engineId);
// The AES key of `priv`: the localised privacy key, while too short followed by the hash
// of everything so far, cut to the AES key length.
TUsmKey PrivacyKey(TAuthProtocol auth, TPrivProtocol priv, std::string_view passphrase,
                   const std::vector<uint8_t>& engineId);
size_t AesKeyLength(TPrivProtocol protocol);
// H(data) with the protocol's hash; empty on failure.
TUsmKey Digest(TAuthProtocol protocol, const std::vector<uint8_t>& data);
// HMAC-H(key, data), untruncated; empty on failure.
TUsmKey Hmac(TAuthProtocol protocol, const TUsmKey& key, const std::vector<uint8_t>& data);

}  // namespace korvane::sim
