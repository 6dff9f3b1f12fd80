// The trap security settings as text: what is accepted, and errors that name the user and
// the fault without showing a key.
#include <gtest/gtest.h>

#include "trapsecuritytext.h"

namespace korvane {
namespace {

TEST(TrapSecurityText, VersionsAreAnySetOfTheThree) {
  std::string error;
  // The versions form a bit set, so naming all three gives 7; case, spaces around a name and the
  // order of the names do not matter.
  EXPECT_EQ(ParseTrapVersions("v1,v2c,v3", error), 7u);
  EXPECT_EQ(ParseTrapVersions(" V3 ", error), kTrapVersionV3);
  EXPECT_EQ(ParseTrapVersions("v2c, v1", error), kTrapVersionV1 | kTrapVersionV2c);
  // An empty list is refused and returns zero, and the error names the setting and what it needs.
  EXPECT_FALSE(ParseTrapVersions("", error));
  EXPECT_EQ(error, "TrapVersions: name at least one of v1, v2c, v3");
  // 'v2' is not read as v2c; the error quotes the name it refused.
  EXPECT_FALSE(ParseTrapVersions("v2,v3", error));
  EXPECT_EQ(error, "TrapVersions: 'v2' is not v1, v2c or v3");
}

TEST(TrapSecurityText, UsersOfEachLevelAndTheirEngineIds) {
  std::string error;
  // Users are split at ';' or at a newline. Each one is a name and an engine ID in hex, with or
  // without 0x and in either case, then optionally an authentication protocol and key, then
  // optionally a privacy protocol and key.
  const auto users = ParseTrapUsers(
      "open 80007ed904626f7831;\n signer 0x80007ed904626f7831 sha-256 authpass1\n"
      "box 0x80007ed904626f7831 SHA-512 authpass1 AES-256 privpass1; "
      "box 0x80007ED904626F7832 SHA authpass2 aes privpass2;",
      error);
  ASSERT_TRUE(users) << error;
  ASSERT_EQ(users->size(), 4u);
  // 0 means no authentication. Otherwise the number is the one-based position in the list the
  // errors show, so SHA-256, third in that list, is 3, and AES-256 is 3 as well.
  EXPECT_EQ((*users)[0].Auth, 0);
  EXPECT_EQ((*users)[0].EngineId,
            (std::vector<uint8_t>{0x80, 0x00, 0x7e, 0xd9, 0x04, 'b', 'o', 'x', '1'}));
  EXPECT_EQ((*users)[1].Auth, 3);
  EXPECT_EQ((*users)[1].AuthKey, "authpass1");
  EXPECT_EQ((*users)[2].Priv, 3);
  // Two users may share a name when their engine IDs differ; here the IDs differ only in their
  // last byte.
  EXPECT_EQ((*users)[3].EngineId.back(), '2');
  EXPECT_EQ(DescribeTrapUsers(*users),
            "open, signer (SHA-256), box (SHA-512, AES-256), box (SHA, AES)");
  // Empty text gives an empty list, not an error.
  EXPECT_TRUE(ParseTrapUsers("", error)->empty());
}

TEST(TrapSecurityText, FaultsNameTheUserAndNeverTheKey) {
  const struct {
    const char* Text;
    const char* Error;
  } cases[] = {
      {"box", "TrapUsers: user 1 (box): needs NAME ENGINE-ID [AUTH AUTH-KEY [PRIV PRIV-KEY]]"},
      {"box 0x8000 SHA authpass1",
       "TrapUsers: user 1 (box): the engine ID is not 5 to 32 bytes in hex"},
      {"a 80007ed904626f7831; box 80007ed904626f78 MD5 secretkey1",
       "TrapUsers: user 2 (box): authentication is SHA, SHA-224, SHA-256, SHA-384 or SHA-512"},
      {"box 80007ed904626f7831 SHA short",
       "TrapUsers: user 1 (box): the authentication key is shorter than 8 characters"},
      {"box 80007ed904626f7831 SHA authpass1 DES privpass1",
       "TrapUsers: user 1 (box): privacy is AES, AES-192 or AES-256"},
      {"box 80007ed904626f7831 SHA authpass1 AES priv",
       "TrapUsers: user 1 (box): the privacy key is shorter than 8 characters"},
      {"box 80007ed904626f7831; box 0x80007ed904626f7831",
       "TrapUsers: user box is named twice for the same engine ID"},
  };
  for (const auto& c : cases) {
    std::string error;
    // Users are counted from 1, and each message names the user but never repeats a key. For
    // example, 0x8000 is only two bytes, below the five-byte minimum, and the bare and 0x-prefixed
    // forms of the same bytes count as one engine ID.
    EXPECT_FALSE(ParseTrapUsers(c.Text, error)) << c.Text;
    EXPECT_EQ(error, c.Error);
  }
}

}  // namespace
}  // namespace korvane
