// The trap receiver's security settings as the settings file and korvanectl write them:
// `TrapVersions` ("v1,v2c,v3", any of them) and `TrapUsers`, the SNMPv3 users, separated by
// ";" or line ends, each as
//     NAME ENGINE-ID [AUTH AUTH-KEY [PRIV PRIV-KEY]]
// ENGINE-ID is the sending box's engine ID in hex (an "0x" in front is allowed, 5 to 32
// bytes); AUTH is SHA, SHA-224, SHA-256, SHA-384 or SHA-512, PRIV is AES, AES-192 or AES-256;
// keys are passphrases of 8 characters or more, without blanks or ";". A user without AUTH
// sends noAuthNoPriv, with AUTH alone authNoPriv; a message below its user's level is refused.
// One name may be given for several boxes, each with its engine ID; informs, which name the
// receiver's engine, take the keys of the first.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvane {

struct TTrapUserSetting {
  // Protocol numbers follow the order of the names: 0 is none.
  static constexpr const char* kAuthNames[] = {"",        "SHA",     "SHA-224",
                                               "SHA-256", "SHA-384", "SHA-512"};
  static constexpr const char* kPrivNames[] = {"", "AES", "AES-192", "AES-256"};

  std::string Name;
  std::vector<uint8_t> EngineId;
  int Auth = 0;
  std::string AuthKey;
  int Priv = 0;
  std::string PrivKey;
};

// Bits of the accepted versions: 1 v1, 2 v2c, 4 v3.
constexpr unsigned kTrapVersionV1 = 1;
constexpr unsigned kTrapVersionV2c = 2;
constexpr unsigned kTrapVersionV3 = 4;

// The version bits of `text`, or nullopt with `error` set.
std::optional<unsigned> ParseTrapVersions(const std::string& text, std::string& error);

// The users of `text`, or nullopt with `error` set (naming the user by its place and name,
// never showing a key).
std::optional<std::vector<TTrapUserSetting>> ParseTrapUsers(const std::string& text,
                                                            std::string& error);

// The user list as names and protocols, keys left out: "box (SHA-256, AES), probe".
std::string DescribeTrapUsers(const std::vector<TTrapUserSetting>& users);

}  // namespace korvane
