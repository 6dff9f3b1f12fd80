/*
 * Assembles an SNMPv3 datagram in BER. The scoped PDU is built first and optionally AES-encrypted.
 * The header and USM security parameters follow, with a zero-filled authentication field, and the
 * whole message is wrapped. When authenticated, the HMAC of that complete message is then written
 * back into the zeroed field. Encode reads only the struct's own fields, so Keys must already be
 * localised for EngineId and match Auth and Priv.
 */
#include "v3message.h"

#include <openssl/evp.h>

#include <algorithm>
#include <memory>

#include "ber.h"

namespace korvane::sim {
namespace {

using namespace ber;

constexpr int kVersion3 = 3;
constexpr int kUserBasedSecurityModel = 3;
// The largest UDP payload; what this engine could receive.
constexpr int kMaxMessageSize = 65507;
// msgFlags bits for authentication and privacy.
constexpr uint8_t kFlagAuth = 0x01;
constexpr uint8_t kFlagPriv = 0x02;

const EVP_CIPHER* Cipher(TPrivProtocol protocol) {
  switch (protocol) {
    case TPrivProtocol::Aes128:
      return EVP_aes_128_cfb128();
    case TPrivProtocol::Aes192:
      return EVP_aes_192_cfb128();
    case TPrivProtocol::Aes256:
      return EVP_aes_256_cfb128();
    case TPrivProtocol::None:
      break;
  }
  return nullptr;
}

// Writes the low `bytes` bytes of value, most significant first: 0x0102 with 4 bytes gives 00 00
// 01 02.
void PutBigEndian(TBytes& out, uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) {
    out.push_back(static_cast<uint8_t>((value >> (8 * i)) & 0xFF));
  }
}

// AES in CFB128 mode; the IV is engineBoots | engineTime | salt, all big-endian (RFC 3826
// 3.1.2.1). Empty on failure.
TBytes Encrypt(const TV3Message& m, const TBytes& plain) {
  const EVP_CIPHER* cipher = Cipher(m.Priv);
  // A key whose length differs from the protocol's AES key length is refused rather than passed to
  // OpenSSL.
  if (cipher == nullptr || m.Keys.Priv.size() != AesKeyLength(m.Priv)) {
    return {};
  }
  // The IV is 16 bytes in total: 4 for boots, 4 for time and 8 for salt.
  TBytes iv;
  PutBigEndian(iv, m.EngineBoots, 4);
  PutBigEndian(iv, m.EngineTime, 4);
  PutBigEndian(iv, m.Salt, 8);
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(),
                                                                          &EVP_CIPHER_CTX_free);
  // CFB128 adds no padding, so written + last equals the plaintext size; the extra 16 bytes are
  // slack, trimmed below.
  TBytes out(plain.size() + 16);
  int written = 0, last = 0;
  if (!context ||
      EVP_EncryptInit_ex(context.get(), cipher, nullptr, m.Keys.Priv.data(), iv.data()) != 1 ||
      EVP_EncryptUpdate(context.get(), out.data(), &written, plain.data(),
                        static_cast<int>(plain.size())) != 1 ||
      EVP_EncryptFinal_ex(context.get(), out.data() + written, &last) != 1) {
    return {};
  }
  out.resize(static_cast<size_t>(written + last));
  return out;
}

}  // namespace

size_t AuthParameterLength(TAuthProtocol protocol) {
  switch (protocol) {
    case TAuthProtocol::Sha1:
      return 12;
    case TAuthProtocol::Sha224:
      return 16;
    case TAuthProtocol::Sha256:
      return 24;
    case TAuthProtocol::Sha384:
      return 32;
    case TAuthProtocol::Sha512:
      return 48;
    case TAuthProtocol::None:
      break;
  }
  return 0;
}

std::vector<uint8_t> TV3Message::Encode(const std::vector<uint8_t>& pdu) const {
  bool authenticated = Auth != TAuthProtocol::None;
  bool encrypted = Priv != TPrivProtocol::None;
  // Refuses an authentication key of the wrong length, and privacy without authentication.
  if ((authenticated && Keys.Auth.size() != DigestLength(Auth)) || (encrypted && !authenticated)) {
    return {};
  }

  // The context engine ID is the sender's own engine ID, since the sender is authoritative.
  TBytes scoped = OctetString(EngineId);
  Append(scoped, OctetString(std::string_view()));  // the default context
  Append(scoped, pdu);
  TBytes data = Tlv(kSequence, scoped);
  TBytes privacyParameters;
  if (encrypted) {
    TBytes cipherText = Encrypt(*this, data);
    if (cipherText.empty()) {
      return {};
    }
    // The ciphertext travels as an octet string in place of the plain scoped-PDU sequence. The
    // privacy parameters carry the same 8-byte salt that ends the IV.
    data = OctetString(cipherText);
    PutBigEndian(privacyParameters, Salt, 8);
  }

  // A trap is unconfirmed: the reportable flag stays clear.
  uint8_t flags =
      static_cast<uint8_t>((authenticated ? kFlagAuth : 0) | (encrypted ? kFlagPriv : 0));
  // msgGlobalData holds msgID, max size, flags and security model 3, in that order.
  TBytes global = Integer(MessageId);
  Append(global, Integer(kMaxMessageSize));
  Append(global, OctetString(TBytes{flags}));
  Append(global, Integer(kUserBasedSecurityModel));

  // msgAuthenticationParameters are zeros while the HMAC is computed over the whole message.
  TBytes privacyTlv = OctetString(privacyParameters);
  TBytes security = OctetString(EngineId);
  Append(security, Integer(EngineBoots));
  Append(security, Integer(EngineTime));
  Append(security, OctetString(UserName));
  Append(security, OctetString(TBytes(AuthParameterLength(Auth), 0)));
  Append(security, privacyTlv);

  TBytes message = Integer(kVersion3);
  Append(message, Tlv(kSequence, global));
  // The USM parameters are a sequence wrapped in an octet string.
  Append(message, OctetString(Tlv(kSequence, security)));
  Append(message, data);
  message = Tlv(kSequence, message);

  if (authenticated) {
    // The HMAC covers the full message while the authentication parameters are still zeros.
    TUsmKey mac = Hmac(Auth, Keys.Auth, message);
    if (mac.empty()) {
      return {};
    }
    // The parameters end right before the privacy parameters, which the data follows.
    size_t length = AuthParameterLength(Auth);
    // The data and the privacy TLV are the last bytes of `message`, so the authentication octets
    // end just before them. With SHA-256, the 24 zeros ending at `end` are overwritten with the
    // HMAC's first 24 bytes.
    size_t end = message.size() - data.size() - privacyTlv.size();
    std::copy(mac.begin(), mac.begin() + static_cast<std::ptrdiff_t>(length),
              message.begin() + static_cast<std::ptrdiff_t>(end - length));
  }
  return message;
}

}  // namespace korvane::sim
