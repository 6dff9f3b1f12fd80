/*
 * Tests the password helpers: deriving a 16-byte key from a password, building and checking
 * challenge tokens, computing a response by encrypting the challenge under the key, and storing
 * keys in an INI file. Challenges come from MakeChallenge, are checked by DecodeToken and are
 * turned into responses by MakeResponse. The stored-password tests round-trip keys through
 * WritePassword and ReadPassword or ReadStoredPassword on a scratch file. They also check how
 * missing, damaged, lower-case or extra hex is handled.
 */
#include "passwd.h"

#include <algorithm>
#include <cctype>
#include <string>

#include <gtest/gtest.h>

#include "buildsettings.h"
#include "inifile.h"
#include "scratchfolder.h"
#include "teaauth.h"

namespace korvane {
namespace {

using testing::ReadText;
using testing::WriteText;

TEST(PasswordKey, IsTheFirstSixteenBytesZeroFilled) {
  struct Case {
    const char* password;
    const char* text;  // what PasswordText gives back
  } cases[] = {
      {"", ""},
      {"qopel", "qopel"},
      {"exactly16bytes!!", "exactly16bytes!!"},
      {"longer than sixteen bytes", "longer than sixt"},
      {"Grüße, Jürgen", "Grüße, Jürgen"},  // 16 bytes in UTF-8
  };
  // The text must be the password cut to 16 bytes, so the 25-byte case comes back as its first 16
  // and shorter ones come back whole.
  for (const auto& c : cases) {
    const TPasswordKey key = PasswordKey(c.password);
    EXPECT_EQ(PasswordText(key), c.text) << c.password;
    // std::string::size counts bytes, not characters; for "qopel" used is 5, so every key byte
    // from index 5 to the end must be zero.
    const size_t used = std::min<size_t>(std::string(c.password).size(), 16);
    EXPECT_TRUE(std::all_of(key.begin() + static_cast<std::ptrdiff_t>(used), key.end(),
                            [](uint8_t b) { return b == 0; }))
        << c.password;
  }
}

TEST(Token, ChallengeCarriesTheVersionAndAValidCheckByte) {
  const std::string challenge = MakeChallenge(3, 1, 1);
  // DecodeToken turns the kTokenLength characters back into raw bytes, whose first three must be
  // the arguments given to MakeChallenge.
  ASSERT_EQ(challenge.size(), kTokenLength);
  const auto bytes = DecodeToken(challenge);
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ((*bytes)[0], 3);
  EXPECT_EQ((*bytes)[1], 1);
  EXPECT_EQ((*bytes)[2], 1);
  EXPECT_NE(MakeChallenge(3, 1, 1), challenge);  // five random bytes
}

TEST(Token, RejectsAWrongCheckByteAWrongLengthAndCharactersOutsideTheAlphabet) {
  const std::string challenge = MakeChallenge(3, 1, 1);
  // Swapping the last character between 'A' and 'B' always changes it, whichever of the two it
  // was.
  std::string wrongCheck = challenge;
  wrongCheck.back() = wrongCheck.back() == 'A' ? 'B' : 'A';  // low 6 bits of the check byte
  std::string invalidCharacter = challenge;
  invalidCharacter[5] = '*';  // decodes to 8 bytes only

  // Besides the two corruptions, a token one character short and one character long must fail too,
  // and MakeResponse must refuse each one rather than encrypt it.
  for (const std::string& token :
       {wrongCheck, invalidCharacter, challenge.substr(0, 11), challenge + "A"}) {
    EXPECT_FALSE(DecodeToken(token).has_value()) << token;
    EXPECT_FALSE(MakeResponse(token, PasswordKey("qopel")).has_value()) << token;
  }
}

TEST(Token, ResponseIsTheChallengeEncryptedUnderThePasswordKey) {
  const std::string challenge = MakeChallenge(3, 1, 1);
  const TPasswordKey key = PasswordKey("secret");
  const auto response = MakeResponse(challenge, key);
  ASSERT_TRUE(response.has_value());
  const auto responseBytes = DecodeToken(*response);
  ASSERT_TRUE(responseBytes.has_value());

  // Decrypting the first 8 response bytes with a TTeaAuth keyed the same way must give back the
  // first 8 bytes of the decoded challenge; only those 8 are compared.
  TTeaAuth tea;
  tea.SetKey(key);
  std::array<uint8_t, 8> data{};
  DecryptBlocks(tea, std::span(*responseBytes).first(8), data);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), DecodeToken(challenge)->begin()));

  // Keys are case-sensitive: "Secret" must give another response than "secret".
  EXPECT_NE(MakeResponse(challenge, PasswordKey("Secret")), response);
  // Only the first 16 bytes of a password count, so anything after them leaves the response
  // unchanged.
  EXPECT_EQ(MakeResponse(challenge, PasswordKey("0123456789abcdefIGNORED")),
            MakeResponse(challenge, PasswordKey("0123456789abcdef")));
}

// Fixture giving each test an INI path inside its own scratch folder; Path builds the same path on
// every call.
class StoredPasswordTest : public ::testing::Test {
 protected:
  std::string Path() const { return folder_.File("Korvane2_srv.ini"); }
  testing::ScratchFolder folder_;
};

TEST_F(StoredPasswordTest, WithoutAStoredValueTheDefaultPasswordHolds) {
  // An empty file, an empty value and a value that is not hex must all read as the default key.
  for (const char* file : {"", "[GENERAL]\nPassword=\n", "[GENERAL]\nPassword= ZZ\n"}) {
    WriteText(Path(), file);
    const TPasswordKey key = ReadPassword(TIniFile(Path()));
    EXPECT_EQ(key, PasswordKey(build::kDefaultPassword)) << file;
    // What the service will check at login: its own response against the client's.
    const std::string challenge = MakeChallenge(3, 1, 1);
    EXPECT_EQ(MakeResponse(challenge, key),
              MakeResponse(challenge, PasswordKey(build::kDefaultPassword)));
  }
  EXPECT_STREQ(build::kDefaultPassword, "qopel");  // the shipped build setting
}

TEST_F(StoredPasswordTest, WrittenPasswordReadsBackWithFreshFillerEachTime) {
  TIniFile ini(Path());
  for (const char* password : {"a", "secret", "exactly16bytes!!", "longer than sixteen bytes"}) {
    const TPasswordKey key = PasswordKey(password);
    // Each write stores 64 upper-case hex digits, that is 32 bytes, twice the size of the 16-byte
    // key.
    ASSERT_TRUE(WritePassword(ini, key));
    const std::string first = ini.ReadString("GENERAL", "Password", "");
    EXPECT_EQ(first.size(), 64u);
    EXPECT_TRUE(std::all_of(first.begin(), first.end(),
                            [](char c) { return std::isdigit(c) || (c >= 'A' && c <= 'F'); }));
    EXPECT_EQ(ReadPassword(ini), key) << password;

    // Writing the same key again must give different text, yet both texts must decode to the key.
    ASSERT_TRUE(WritePassword(ini, key));
    EXPECT_NE(ini.ReadString("GENERAL", "Password", ""), first) << password;
    EXPECT_EQ(ReadPassword(ini), key) << password;
  }
}

// The operator password is stored the same way under its own key, and has no default.
TEST_F(StoredPasswordTest, TheOperatorPasswordIsStoredApartAndHasNoDefault) {
  TIniFile ini(Path());
  // Neither name has a stored value yet, and ReadStoredPassword, unlike ReadPassword, gives
  // nullopt rather than the default.
  EXPECT_EQ(ReadStoredPassword(ini, kOperatorPasswordKeyName), std::nullopt);
  EXPECT_EQ(ReadStoredPassword(ini, kPasswordKeyName), std::nullopt);
  ASSERT_TRUE(WritePassword(ini, PasswordKey("watch-pw"), kOperatorPasswordKeyName));
  EXPECT_EQ(ReadStoredPassword(ini, kOperatorPasswordKeyName), PasswordKey("watch-pw"));
  EXPECT_EQ(ReadPassword(ini), PasswordKey(build::kDefaultPassword)) << "the other is untouched";
  EXPECT_EQ(ini.ReadString("GENERAL", "OperatorPassword", "").size(), 64u);
}

TEST_F(StoredPasswordTest, LowerCaseHexReadsTheSameAndShortValuesKeepTheirWholeBlocks) {
  TIniFile ini(Path());
  const TPasswordKey key = PasswordKey("0123456789abcdef");
  ASSERT_TRUE(WritePassword(ini, key));
  std::string hex = ini.ReadString("GENERAL", "Password", "");

  std::string lower = hex;
  // Lower-casing every digit must not change the decoded key.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return std::tolower(c); });
  ASSERT_TRUE(ini.WriteString("GENERAL", "Password", lower));
  EXPECT_EQ(ReadPassword(ini), key);

  // Blocks 0 and 1 intact, the rest missing or not hex: the first 8 key bytes survive and
  // the rest is decrypted from zero-filled bytes, a key no client would match.
  for (const std::string& damaged :
       {hex.substr(0, 40), hex.substr(0, 32) + "XY" + hex.substr(34)}) {
    // Each byte is two hex digits, so digits 0 to 31 are bytes 0 to 15. The first case keeps 20 of
    // the 32 bytes, and the second spoils byte 16 while leaving the 32 digits before it intact.
    ASSERT_TRUE(ini.WriteString("GENERAL", "Password", damaged));
    const TPasswordKey read = ReadPassword(ini);
    EXPECT_TRUE(std::equal(key.begin(), key.begin() + 8, read.begin())) << damaged;
    EXPECT_NE(read, key) << damaged;
  }

  // Bytes beyond the 32nd never count.
  ASSERT_TRUE(ini.WriteString("GENERAL", "Password", hex + "0011"));
  EXPECT_EQ(ReadPassword(ini), key);
}

TEST_F(StoredPasswordTest, WritingKeepsTheOtherSettingsAndReportsFailure) {
  // The file starts with another setting and a short stored value, so the rewrite can be seen to
  // replace only the Password entry.
  WriteText(Path(), "[GENERAL]\nSnmpPort=1162\nPassword=00\n");
  TIniFile ini(Path());
  ASSERT_TRUE(WritePassword(ini, PasswordKey("new")));
  EXPECT_EQ(ini.ReadInteger("GENERAL", "SnmpPort", 0), 1162);
  // The old two-digit value must be gone from the file text itself.
  EXPECT_EQ(ReadText(Path()).find("Password=00\n"), std::string::npos);

  // A path inside a folder that does not exist cannot be written, and WritePassword must report
  // that with false.
  TIniFile unwritable(folder_.File("missing-folder/Korvane2_srv.ini"));
  EXPECT_FALSE(WritePassword(unwritable, PasswordKey("new")));
}

}  // namespace
}  // namespace korvane
