/*
 * Makes a self-signed ECDSA P-256 certificate and its key with OpenSSL and writes both as PEM
 * through WriteFileAtomically, and reads a PEM certificate back to print its SHA-256 fingerprint.
 * Every OpenSSL object is held in a unique_ptr whose deleter is the matching OpenSSL free
 * function, so each early return releases what was made so far. Failures are reported through
 * OpenSslError, which adds the library's own reason when one is queued.
 */
#include "webcertificate.h"

#include <arpa/inet.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>

#include "atomicfile.h"

namespace korvane {
namespace {

// Turns an OpenSSL free function into a unique_ptr deleter, so the aliases below free keys,
// certificates, BIOs and name stacks on every return path.
template <class T, void (*Free)(T*)>
struct TFree {
  void operator()(T* p) const { Free(p); }
};
using TKey = std::unique_ptr<EVP_PKEY, TFree<EVP_PKEY, EVP_PKEY_free>>;
using TCert = std::unique_ptr<X509, TFree<X509, X509_free>>;
using TBio = std::unique_ptr<BIO, TFree<BIO, BIO_free_all>>;
using TNames = std::unique_ptr<GENERAL_NAMES, TFree<GENERAL_NAMES, GENERAL_NAMES_free>>;

std::string OpenSslError(const std::string& what) {
  // Takes the earliest error queued on this thread; 0 means none, and then only `what` is
  // returned. Clearing the rest keeps a later message from reporting stale errors.
  const unsigned long code = ERR_get_error();
  char text[256] = {};
  if (code != 0) {
    ERR_error_string_n(code, text, sizeof text);
  }
  ERR_clear_error();
  return what + (code != 0 ? std::string(" (") + text + ")" : std::string());
}

std::string BioText(BIO* bio) {
  char* data = nullptr;
  // Points `data` at the memory BIO's own bytes without copying; the string then copies `length`
  // bytes.
  const long length = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<size_t>(length));
}

// The subject alternative names: IP addresses as such, everything else as a DNS name.
bool AddNames(X509* cert, const std::vector<std::string>& hosts) {
  // The stack owns each name pushed onto it, and X509_add1_ext_i2d encodes its own copy, so
  // freeing the stack here releases all the names.
  TNames names(sk_GENERAL_NAME_new_null());
  for (const std::string& host : hosts) {
    unsigned char binary[16];
    GENERAL_NAME* name = GENERAL_NAME_new();
    if (name == nullptr) {
      return false;
    }
    int length = 0;
    if (::inet_pton(AF_INET, host.c_str(), binary) == 1) {
      length = 4;
    } else if (::inet_pton(AF_INET6, host.c_str(), binary) == 1) {
      length = 16;
    }
    if (length > 0) {
      ASN1_OCTET_STRING* ip = ASN1_OCTET_STRING_new();
      ASN1_OCTET_STRING_set(ip, binary, length);
      GENERAL_NAME_set0_value(name, GEN_IPADD, ip);
    } else {
      ASN1_IA5STRING* dns = ASN1_IA5STRING_new();
      ASN1_STRING_set(dns, host.data(), static_cast<int>(host.size()));
      GENERAL_NAME_set0_value(name, GEN_DNS, dns);
    }
    sk_GENERAL_NAME_push(names.get(), name);
  }
  // True only when the extension was encoded and added to the certificate.
  return X509_add1_ext_i2d(cert, NID_subject_alt_name, names.get(), 0, 0) == 1;
}

}  // namespace

bool TWebCertificate::MakeSelfSigned(const std::string& certPath, const std::string& keyPath,
                                     const std::vector<std::string>& hosts, std::string& error) {
  TKey key(EVP_EC_gen("P-256"));
  TCert cert(X509_new());
  if (!key || !cert) {
    error = OpenSslError("no key could be made");
    return false;
  }
  unsigned char serial[16];
  // BN_bin2bn reads big-endian, so serial[0] holds the top bits; clearing its high bit keeps the
  // 128-bit DER integer from being read as negative.
  RAND_bytes(serial, sizeof serial);
  serial[0] &= 0x7f;  // a positive number
  BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert.get()));
  BN_free(number);
  // The value 2 means X.509 version 3, the version that carries extensions such as the subject
  // alternative names.
  X509_set_version(cert.get(), 2);
  // Valid from an hour ago, so a peer whose clock runs slightly behind still accepts it, until
  // 3,650 days ahead (leap days not counted).
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 10L * 365 * 24 * 3600);
  X509_set_pubkey(cert.get(), key.get());
  X509_NAME* subject = X509_get_subject_name(cert.get());
  const std::string common = hosts.empty() ? "Korvane" : "Korvane " + hosts.front();
  X509_NAME_add_entry_by_txt(subject, "O", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>("Korvane"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>(common.c_str()), -1, -1, 0);
  // The issuer is the subject and the certificate is signed with its own key, which is what makes
  // it self-signed.
  X509_set_issuer_name(cert.get(), subject);
  if (!AddNames(cert.get(), hosts) || X509_sign(cert.get(), key.get(), EVP_sha256()) == 0) {
    error = OpenSslError("the certificate could not be made");
    return false;
  }
  TBio certText(BIO_new(BIO_s_mem()));
  TBio keyText(BIO_new(BIO_s_mem()));
  // With a null cipher the private key is written unencrypted.
  if (PEM_write_bio_X509(certText.get(), cert.get()) != 1 ||
      PEM_write_bio_PrivateKey(keyText.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) !=
          1) {
    error = OpenSslError("the certificate could not be written out");
    return false;
  }
  // The key first: a certificate without its key would be taken for a pair at the next start.
  std::string keyPem = BioText(keyText.get());
  const bool keyWritten = WriteFileAtomically(keyPath, keyPem);
  // The key's PEM text is wiped from memory whether or not the write succeeded.
  OPENSSL_cleanse(keyPem.data(), keyPem.size());
  if (!keyWritten || !WriteFileAtomically(certPath, BioText(certText.get()))) {
    // Names the file that failed: the key path if the key failed, otherwise the certificate path,
    // in which case the new key is already in place.
    error = "cannot write " + (keyWritten ? certPath : keyPath);
    return false;
  }
  return true;
}

std::optional<std::string> TWebCertificate::Fingerprint(const std::string& certPath,
                                                        std::string& error) {
  std::string pem;
  if (!ReadWholeFile(certPath, pem)) {
    error = "cannot read " + certPath;
    return std::nullopt;
  }
  TBio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  // Only the first certificate in the buffer is read.
  TCert cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!cert || X509_digest(cert.get(), EVP_sha256(), digest, &length) != 1) {
    error = OpenSslError(certPath + " holds no certificate");
    return std::nullopt;
  }
  std::string text;
  for (unsigned int i = 0; i < length; ++i) {
    char hex[4];
    // The first byte has no colon; bytes 0xAB, 0xCD give "AB:CD". A SHA-256 digest of 32 bytes
    // gives 95 characters.
    std::snprintf(hex, sizeof hex, i == 0 ? "%02X" : ":%02X", digest[i]);
    text += hex;
  }
  return text;
}

}  // namespace korvane
