// A password sealed for one connection by the administrator opens only with the
// administrator's key and that connection's challenge.
#include "passwordbox.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

TEST(PasswordBox, OpensOnlyUnderTheSameKeyAndChallenge) {
  const TPasswordKey administrator = PasswordKey("admin-pw");
  const std::string challenge = MakeChallenge(3, 1, 1);
  const std::vector<uint8_t> sealed =
      SealPassword(administrator, challenge, PasswordKey("watch-pw"));
  EXPECT_EQ(OpenPassword(administrator, challenge, sealed), PasswordKey("watch-pw"));
  // A key that differs only in the case of one letter must fail to open the sealed bytes.
  EXPECT_EQ(OpenPassword(PasswordKey("admin-pW"), challenge, sealed), std::nullopt);
  // A second MakeChallenge call gives a different challenge, so the same sealed bytes must not
  // open under it.
  EXPECT_EQ(OpenPassword(administrator, MakeChallenge(3, 1, 1), sealed), std::nullopt)
      << "recorded on another connection";
  // Flipping one bit of the last byte, and then removing that byte, must each make OpenPassword
  // give nullopt.
  std::vector<uint8_t> damaged = sealed;
  damaged.back() ^= 1;
  EXPECT_EQ(OpenPassword(administrator, challenge, damaged), std::nullopt);
  damaged.pop_back();
  EXPECT_EQ(OpenPassword(administrator, challenge, damaged), std::nullopt);
  const std::string plain = "watch-pw";
  EXPECT_EQ(std::search(sealed.begin(), sealed.end(), plain.begin(), plain.end()), sealed.end())
      << "the password is not readable on the wire";
  EXPECT_NE(SealPassword(administrator, challenge, PasswordKey("watch-pw")), sealed)
      << "a fresh nonce each time";
}

}  // namespace
}  // namespace korvane
