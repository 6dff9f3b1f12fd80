// A new password sent over the control channel by the logged-in administrator. It is sealed
// (libsodium secretbox) under a key derived from the administrator's password key and the
// challenge of that connection: only the service, which stores the administrator's key, can
// open it, and a copy recorded on one connection opens on no other. The password itself is
// never readable on the wire, like the login, which sends only a response.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "passwd.h"

namespace korvane {

// The sealed form of `password` (nonce, then ciphertext). Any thread.
std::vector<uint8_t> SealPassword(const TPasswordKey& administratorKey, std::string_view challenge,
                                  const TPasswordKey& password);
// The password a sealed form carries; nullopt when it does not open under this key and
// challenge (another key, another connection, damage).
std::optional<TPasswordKey> OpenPassword(const TPasswordKey& administratorKey,
                                         std::string_view challenge,
                                         std::span<const uint8_t> sealed);

}  // namespace korvane
