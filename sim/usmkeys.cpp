/*
 * Turns passphrases into USM keys with OpenSSL. Hash maps a protocol to its digest, and
 * PasswordToKey hashes the repeated passphrase into Ku. LocalizeKey then binds Ku to an engine ID,
 * and PrivacyKey stretches or cuts that result to the AES key length. TUsmKeys::For runs the
 * authentication chain and the privacy chain for one user. Each function reports failure as an
 * empty key, which callers test for.
 */
#include "usmkeys.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <memory>

namespace korvane::sim {
namespace {

constexpr size_t kPasswordHashed = 1048576;

// Returns null for None, which callers turn into an empty key or a length of 0.
const EVP_MD* Hash(TAuthProtocol protocol) {
  switch (protocol) {
    case TAuthProtocol::Sha1:
      return EVP_sha1();
    case TAuthProtocol::Sha224:
      return EVP_sha224();
    case TAuthProtocol::Sha256:
      return EVP_sha256();
    case TAuthProtocol::Sha384:
      return EVP_sha384();
    case TAuthProtocol::Sha512:
      return EVP_sha512();
    case TAuthProtocol::None:
      break;
  }
  return nullptr;
}

using TDigestContext = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

}  // namespace

size_t DigestLength(TAuthProtocol protocol) {
  const EVP_MD* md = Hash(protocol);
  return md ? static_cast<size_t>(EVP_MD_get_size(md)) : 0;
}

size_t AesKeyLength(TPrivProtocol protocol) {
  switch (protocol) {
    case TPrivProtocol::Aes128:
      return 16;
    case TPrivProtocol::Aes192:
      return 24;
    case TPrivProtocol::Aes256:
      return 32;
    case TPrivProtocol::None:
      break;
  }
  return 0;
}

TUsmKey Digest(TAuthProtocol protocol, const std::vector<uint8_t>& data) {
  const EVP_MD* md = Hash(protocol);
  // The buffer is sized for the digest and then trimmed to the byte count OpenSSL reports.
  TUsmKey out(DigestLength(protocol));
  unsigned int size = 0;
  if (md == nullptr || EVP_Digest(data.data(), data.size(), out.data(), &size, md, nullptr) != 1) {
    return {};
  }
  out.resize(size);
  return out;
}

TUsmKey Hmac(TAuthProtocol protocol, const TUsmKey& key, const std::vector<uint8_t>& data) {
  const EVP_MD* md = Hash(protocol);
  // EVP_MAX_MD_SIZE fits any supported hash. The result is untruncated, so cutting it to the wire
  // length is left to the caller.
  TUsmKey out(EVP_MAX_MD_SIZE);
  unsigned int size = 0;
  if (md == nullptr || HMAC(md, key.data(), static_cast<int>(key.size()), data.data(), data.size(),
                            out.data(), &size) == nullptr) {
    return {};
  }
  out.resize(size);
  return out;
}

TUsmKey PasswordToKey(TAuthProtocol protocol, std::string_view passphrase) {
  const EVP_MD* md = Hash(protocol);
  TDigestContext context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  // An empty passphrase is refused here, which also keeps the modulo below from dividing by zero.
  if (md == nullptr || passphrase.empty() || !context ||
      EVP_DigestInit_ex(context.get(), md, nullptr) != 1) {
    return {};
  }
  // The passphrase repeated without gaps, fed in 64-byte blocks as RFC 3414 A.2 shows.
  uint8_t block[64];
  // `index` runs on across blocks, so the passphrase wraps without gaps. With a 10-character
  // passphrase, the second block begins at character 4 (64 % 10). 1048576 / 64 gives exactly 16384
  // blocks.
  size_t index = 0;
  for (size_t done = 0; done < kPasswordHashed; done += sizeof(block)) {
    for (uint8_t& byte : block) {
      byte = static_cast<uint8_t>(passphrase[index++ % passphrase.size()]);
    }
    if (EVP_DigestUpdate(context.get(), block, sizeof(block)) != 1) {
      return {};
    }
  }
  TUsmKey ku(DigestLength(protocol));
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(context.get(), ku.data(), &size) != 1) {
    return {};
  }
  ku.resize(size);
  return ku;
}

TUsmKey LocalizeKey(TAuthProtocol protocol, const TUsmKey& ku,
                    const std::vector<uint8_t>& engineId) {
  if (ku.empty()) {
    return {};
  }
  // Hashes Ku | engineID | Ku. An empty Ku from a failed PasswordToKey yields an empty result
  // rather than a hash of the engine ID alone.
  std::vector<uint8_t> material = ku;
  material.insert(material.end(), engineId.begin(), engineId.end());
  material.insert(material.end(), ku.begin(), ku.end());
  return Digest(protocol, material);
}

TUsmKey PrivacyKey(TAuthProtocol auth, TPrivProtocol priv, std::string_view passphrase,
                   const std::vector<uint8_t>& engineId) {
  size_t wanted = AesKeyLength(priv);
  TUsmKey key = LocalizeKey(auth, PasswordToKey(auth, passphrase), engineId);
  // SHA-1 with AES-256 starts from 20 bytes, appends the 20-byte hash of those bytes to reach 40,
  // then cuts to 32. SHA-1 with AES-128 skips the loop and cuts 20 bytes to 16.
  while (!key.empty() && key.size() < wanted) {
    TUsmKey more = Digest(auth, key);
    if (more.empty()) {
      return {};
    }
    key.insert(key.end(), more.begin(), more.end());
  }
  if (key.size() < wanted) {
    return {};
  }
  key.resize(wanted);
  return key;
}

TUsmKeys TUsmKeys::For(const TV3User& user, const std::vector<uint8_t>& engineId) {
  TUsmKeys keys;
  // The privacy key is derived with the authentication hash, so a user with Auth None ends up with
  // an empty Priv key.
  if (user.Auth != TAuthProtocol::None) {
    keys.Auth = LocalizeKey(user.Auth, PasswordToKey(user.Auth, user.AuthPassphrase), engineId);
  }
  if (user.Priv != TPrivProtocol::None) {
    keys.Priv = PrivacyKey(user.Auth, user.Priv, user.PrivPassphrase, engineId);
  }
  return keys;
}

}  // namespace korvane::sim
