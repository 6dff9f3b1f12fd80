// Seals secrets (device and mail passwords) before they are written to a file, with a key
// kept in a file of its own that only the owner may read.
#pragma once

#include <array>
#include <optional>
#include <string>

namespace korvane {

class TSecretBox {
 public:
  // `keyFilePath` is created (mode 0600, random key) the first time a secret is sealed.
  explicit TSecretBox(std::string keyFilePath);

  // The sealed form of `plain`: a marking prefix, then base64 of nonce and ciphertext.
  // nullopt when the key file cannot be read or created.
  std::optional<std::string> Seal(const std::string& plain);
  // A sealed text opened; a text without the prefix is an older plain value and is returned
  // as it stands. nullopt when a sealed text cannot be opened (wrong or missing key, damage).
  std::optional<std::string> Open(const std::string& stored);

  static bool IsSealed(const std::string& stored);

 private:
  bool LoadKey(bool createIfMissing);

  std::string keyFilePath_;
  bool sodiumReady_;
  std::optional<std::array<unsigned char, 32>> key_;
};

}  // namespace korvane
