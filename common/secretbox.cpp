#include "secretbox.h"

#include <fcntl.h>
#include <sodium.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <utility>
#include <vector>

namespace korvane {
namespace {

constexpr std::string_view kSealedPrefix = "{sealed}";
constexpr int kBase64Variant = sodium_base64_VARIANT_ORIGINAL;

// Reads or writes exactly `size` bytes; false on a short transfer.
template <typename Transfer, typename Buffer>
bool TransferAll(Transfer transfer, int fd, Buffer* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = transfer(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

// sodium_init is safe to call repeatedly and from several threads; it fails only when the
// system has no random source, and then no key can be made or used.
TSecretBox::TSecretBox(std::string keyFilePath)
    : keyFilePath_(std::move(keyFilePath)), sodiumReady_(sodium_init() >= 0) {}

bool TSecretBox::IsSealed(const std::string& stored) {
  return stored.starts_with(kSealedPrefix);
}

bool TSecretBox::LoadKey(bool createIfMissing) {
  if (key_) {
    return true;
  }
  if (!sodiumReady_) {
    return false;
  }
  std::array<unsigned char, 32> key{};
  const int existing = ::open(keyFilePath_.c_str(), O_RDONLY | O_CLOEXEC);
  if (existing >= 0) {
    const bool read = TransferAll(::read, existing, key.data(), key.size());
    ::close(existing);
    if (!read) {
      return false;
    }
  } else {
    if (errno != ENOENT || !createIfMissing) {
      return false;
    }
    // The key is written whole into a temporary file and then linked under its name: a
    // reader never sees half a key, and link() does not replace, so of two processes
    // creating the key at once one wins and the other reads the winner's key.
    std::string temporary = keyFilePath_ + ".XXXXXX";
    const int created = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (created < 0) {
      return false;
    }
    crypto_secretbox_keygen(key.data());
    const bool written = ::fchmod(created, 0600) == 0 &&
                         TransferAll(::write, created, key.data(), key.size()) &&
                         ::fsync(created) == 0;
    ::close(created);
    const bool linked = written && ::link(temporary.c_str(), keyFilePath_.c_str()) == 0;
    const int linkError = errno;
    ::unlink(temporary.c_str());
    if (!linked) {
      sodium_memzero(key.data(), key.size());
      return written && linkError == EEXIST && LoadKey(false);
    }
  }
  key_ = key;
  sodium_memzero(key.data(), key.size());
  return true;
}

std::optional<std::string> TSecretBox::Seal(const std::string& plain) {
  if (!LoadKey(true)) {
    return std::nullopt;
  }
  std::vector<unsigned char> sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES +
                                    plain.size());
  unsigned char* nonce = sealed.data();
  randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                        reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), nonce,
                        key_->data());
  std::string text(sodium_base64_encoded_len(sealed.size(), kBase64Variant), '\0');
  sodium_bin2base64(text.data(), text.size(), sealed.data(), sealed.size(), kBase64Variant);
  text.resize(text.size() - 1);  // the encoder's terminating zero
  return std::string(kSealedPrefix) + text;
}

std::optional<std::string> TSecretBox::Open(const std::string& stored) {
  if (!IsSealed(stored)) {
    return stored;
  }
  const std::string_view text = std::string_view(stored).substr(kSealedPrefix.size());
  std::vector<unsigned char> sealed(text.size());
  size_t sealedLength = 0;
  if (sodium_base642bin(sealed.data(), sealed.size(), text.data(), text.size(), nullptr,
                        &sealedLength, nullptr, kBase64Variant) != 0 ||
      sealedLength < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES || !LoadKey(false)) {
    return std::nullopt;
  }
  const unsigned char* nonce = sealed.data();
  const size_t cipherLength = sealedLength - crypto_secretbox_NONCEBYTES;
  std::string plain(cipherLength - crypto_secretbox_MACBYTES, '\0');
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                 nonce + crypto_secretbox_NONCEBYTES, cipherLength, nonce,
                                 key_->data()) != 0) {
    return std::nullopt;
  }
  return plain;
}

}  // namespace korvane
