// SNMPv3 user keys and user settings of the simulator: the published key-localisation
// vector, engine IDs derived from a MAC and the checks on a configured user.
#include <gtest/gtest.h>

#include <algorithm>

#include "simconfig.h"
#include "usmkeys.h"
#include "v3message.h"
#include "v3user.h"

namespace korvane::test {
namespace {

using namespace korvane::sim;

// Fails the current test without stopping it when the fixture text is not valid hex, and names
// that text, so a typo in a test vector shows up as a parse failure rather than as a wrong key.
std::vector<uint8_t> Hex(const std::string& text) {
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(ParseHex(text, bytes)) << text;
  return bytes;
}

// RFC 3414 A.3.2: "maplesyrup" with SHA-1, localised for engine 00..02.
TEST(UsmKeysTest, Sha1PasswordToKeyAndLocalisationMatchThePublishedVector) {
  // The key comes in two steps: the passphrase key does not depend on any engine, and LocalizeKey
  // then ties it to one engine ID.
  TUsmKey ku = PasswordToKey(TAuthProtocol::Sha1, "maplesyrup");
  EXPECT_EQ(ToHex(ku), "9fb5cc0381497b3793528939ff788d5d79145211");
  TUsmKey kul = LocalizeKey(TAuthProtocol::Sha1, ku, Hex("000000000000000000000002"));
  EXPECT_EQ(ToHex(kul), "6695febc9288e36282235fc7151f128497b38f3f");
}

// Each row pairs an authentication protocol with a privacy protocol and gives the expected
// lengths. In the Sha1/Aes256 row the privacy key must be 32 bytes, although the SHA-1 key it is
// compared with is only 20.
TEST(UsmKeysTest, KeysHaveTheLengthsOfTheirProtocols) {
  struct {
    TAuthProtocol Auth;
    TPrivProtocol Priv;
    size_t AuthKey, PrivKey, AuthParameter;
  } cases[] = {
      {TAuthProtocol::Sha1, TPrivProtocol::Aes128, 20, 16, 12},
      {TAuthProtocol::Sha1, TPrivProtocol::Aes256, 20, 32, 12},  // extended key
      {TAuthProtocol::Sha224, TPrivProtocol::Aes192, 28, 24, 16},
      {TAuthProtocol::Sha256, TPrivProtocol::Aes256, 32, 32, 24},
      {TAuthProtocol::Sha384, TPrivProtocol::Aes128, 48, 16, 32},
      {TAuthProtocol::Sha512, TPrivProtocol::Aes256, 64, 32, 48},
  };
  // One engine ID serves every row, so only the protocols vary the lengths.
  auto engine = MacEngineId("00:0a:59:00:00:01");
  for (const auto& c : cases) {
    TV3User user{"korvane", {}, c.Auth, "authpass1", c.Priv, "privpass1"};
    TUsmKeys keys = TUsmKeys::For(user, engine);
    std::string row = user.Describe();
    EXPECT_EQ(keys.Auth.size(), c.AuthKey) << row;
    EXPECT_EQ(keys.Priv.size(), c.PrivKey) << row;
    // The authentication parameter is shorter than the key for every row, e.g. SHA-256 has a
    // 32-byte key and a 24-byte parameter.
    EXPECT_EQ(AuthParameterLength(c.Auth), c.AuthParameter) << row;
    // The privacy key comes from its own passphrase, not from the authentication key.
    size_t common = std::min(keys.Auth.size(), keys.Priv.size());
    // Only the shared prefix is compared: for Sha384/Aes128 that is the first 16 bytes of both
    // keys.
    EXPECT_FALSE(std::equal(keys.Priv.begin(), keys.Priv.begin() + common, keys.Auth.begin()))
        << row;
  }
}

TEST(UsmKeysTest, EngineIdFromMacAndHexTexts) {
  EXPECT_EQ(ToHex(MacEngineId("00:0a:59:00:00:21")), "80007ed903000a59000021");
  EXPECT_EQ(ToHex(MacEngineId("00-0A-59-00-00-21")), "80007ed903000a59000021");
  // A MAC of five octets gives an empty ID, as does text that is not a MAC at all. Colon and dash
  // separators and either letter case give the same ID.
  EXPECT_TRUE(MacEngineId("00:0a:59:00:00").empty());
  EXPECT_TRUE(MacEngineId("box").empty());

  std::vector<uint8_t> bytes;
  // A 0x prefix and upper-case digits are accepted, and ToHex writes the result in lower case.
  EXPECT_TRUE(ParseHex("0x80001F8880", bytes));
  EXPECT_EQ(ToHex(bytes), "80001f8880");
  // Rejected inputs: empty text, a bare prefix, an odd digit count, an embedded space and non-hex
  // letters.
  for (const char* wrong : {"", "0x", "abc", "12 34", "zz"}) {
    EXPECT_FALSE(ParseHex(wrong, bytes)) << wrong;
  }
}

// Limits tried here: an empty name and a 33-character name, a 4-byte engine ID, privacy without
// authentication, the 5-character "short" authentication passphrase and the 7-character privacy
// passphrase.
TEST(UsmKeysTest, UserChecksNameEngineIdProtocolsAndPassphrases) {
  struct {
    TV3User User;
    const char* Error;  // part of the error, "" when the user is fine
  } cases[] = {
      {{"korvane", {}, TAuthProtocol::None, "", TPrivProtocol::None, ""}, ""},
      {{"korvane", {}, TAuthProtocol::Sha256, "authpass", TPrivProtocol::Aes128, "privpass"}, ""},
      {{"", {}, TAuthProtocol::None, "", TPrivProtocol::None, ""}, "user name"},
      {{std::string(33, 'u'), {}, TAuthProtocol::None, "", TPrivProtocol::None, ""}, "user name"},
      {{"korvane", {1, 2, 3, 4}, TAuthProtocol::None, "", TPrivProtocol::None, ""}, "engine ID"},
      {{"korvane", {}, TAuthProtocol::None, "", TPrivProtocol::Aes128, "privpass"},
       "needs authentication"},
      {{"korvane", {}, TAuthProtocol::Sha1, "short", TPrivProtocol::None, ""},
       "authentication passphrase"},
      {{"korvane", {}, TAuthProtocol::Sha1, "authpass", TPrivProtocol::Aes256, "1234567"},
       "privacy passphrase"},
  };
  for (const auto& c : cases) {
    std::string error = c.User.Check();
    // An empty expected error means Check must return exactly "". Otherwise only a substring is
    // required, so the wording around it may change.
    if (*c.Error == '\0') {
      EXPECT_EQ(error, "") << c.User.Describe();
    } else {
      EXPECT_NE(error.find(c.Error), std::string::npos) << c.User.Describe() << ": " << error;
    }
  }
}

// Names match regardless of case and with or without the hyphen and digits ("sha" gives SHA-1).
// MD5 and DES are refused.
TEST(UsmKeysTest, ProtocolNamesAsOptionsTakeThem) {
  TAuthProtocol auth = TAuthProtocol::None;
  TPrivProtocol priv = TPrivProtocol::None;
  EXPECT_TRUE(ParseAuthProtocol("sha", auth));
  EXPECT_EQ(auth, TAuthProtocol::Sha1);
  EXPECT_TRUE(ParseAuthProtocol("SHA-384", auth));
  EXPECT_EQ(auth, TAuthProtocol::Sha384);
  EXPECT_FALSE(ParseAuthProtocol("MD5", auth));
  EXPECT_TRUE(ParsePrivProtocol("AES-128", priv));
  EXPECT_EQ(priv, TPrivProtocol::Aes128);
  EXPECT_TRUE(ParsePrivProtocol("aes-192", priv));
  EXPECT_EQ(priv, TPrivProtocol::Aes192);
  EXPECT_FALSE(ParsePrivProtocol("DES", priv));
}

TEST(UsmKeysTest, ConfigurationFileTakesAUserPerDevice) {
  const std::string head = "[device]\naddress = 127.0.0.2\nmac = 00:0a:59:00:00:01\n";
  std::vector<TSimDeviceConfig> devices;
  std::string error;
  ASSERT_TRUE(ParseSimConfig(head + "v3-user = box\nv3-engine-id = 80007ed90301\n"
                                    "v3-auth = SHA-512\nv3-auth-key = authpass\n"
                                    "v3-priv = AES-256\nv3-priv-key = privpass\n",
                             devices, error))
      << error;
  // Reading devices[0] relies on the ASSERT above having stopped the test if parsing failed.
  const TV3User& v3 = devices[0].V3;
  EXPECT_EQ(v3.Describe(), "box authPriv SHA-512/AES-256");
  EXPECT_EQ(ToHex(v3.EngineId), "80007ed90301");
  EXPECT_EQ(v3.AuthPassphrase, "authpass");
  EXPECT_EQ(v3.PrivPassphrase, "privpass");

  struct {
    const char* Lines;
    const char* Error;
  } wrong[] = {
      {"v3-auth = MD5\n", "line 4: v3-auth = MD5"},
      {"v3-engine-id = 80 00\n", "line 4: v3-engine-id"},
      {"v3-auth = SHA\nv3-auth-key = authpass\n", "device 1: the v3 user name"},
      {"v3-user = box\nv3-auth = SHA\nv3-auth-key = short\n", "device 1: the v3 authentication"},
  };
  // Syntax errors name the line and its text. Errors from the user check name the device instead:
  // row three sets authentication without v3-user, row four gives a passphrase that is too short.
  for (const auto& c : wrong) {
    EXPECT_FALSE(ParseSimConfig(head + c.Lines, devices, error)) << c.Lines;
    EXPECT_NE(error.find(c.Error), std::string::npos) << c.Lines << ": " << error;
  }
}

}  // namespace
}  // namespace korvane::test
