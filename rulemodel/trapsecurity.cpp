/*
 * Builds the trap receiver's security from the global settings and degrades rather than fails. A
 * bad versions setting leaves Versions at the receiver's default, and users that fail to parse or
 * validate leave SNMPv3 with no users. Each such case adds a line to problems. TrapRefusalText
 * maps refusal codes to fixed words.
 */
#include "trapsecurity.h"

#include <array>

#include "global.h"
#include "trapsecuritytext.h"
#include "usmreceiver.h"

namespace korvane {

// The settings' version numbers reach the library unchanged, so both sets of constants must agree;
// this check stops the build if they drift apart.
static_assert(velmarapi::kTrapV1 == kTrapVersionV1 && velmarapi::kTrapV2c == kTrapVersionV2c &&
              velmarapi::kTrapV3 == kTrapVersionV3);

velmarapi::TTrapSecurity TrapSecurityOf(const TGlobal& global, const std::vector<uint8_t>& engineId,
                                        std::vector<std::string>& problems) {
  velmarapi::TTrapSecurity security;
  security.EngineId = engineId;
  security.Community = global.TrapCommunity;
  std::string error;
  if (const auto versions = ParseTrapVersions(global.TrapVersions, error)) {
    security.Versions = *versions;
  } else {
    problems.push_back("Trap settings invalid, all versions accepted: " + error);
  }
  if (const auto users = ParseTrapUsers(global.TrapUsers, error)) {
    for (const TTrapUserSetting& user : *users) {
      // Auth and Priv are cast across directly, so the settings' enum values must match the
      // library's.
      security.Users.push_back({user.Name, user.EngineId,
                                static_cast<velmarapi::TUsmAuth>(user.Auth), user.AuthKey,
                                static_cast<velmarapi::TUsmPriv>(user.Priv), user.PrivKey});
    }
  } else {
    problems.push_back("Trap settings invalid, SNMPv3 traps refused: " + error);
  }
  // Users that parsed can still fail the receiver's own check; then all of them are dropped, so no
  // partial user set is ever used.
  if (!velmarapi::TUsmReceiver::Valid(security)) {
    security.Users.clear();
    problems.push_back("Trap settings invalid, SNMPv3 traps refused");
  }
  return security;
}

const char* TrapRefusalText(velmarapi::TTrapRefusal refusal) {
  static constexpr std::array<const char*, velmarapi::kTrapRefusalCount> kWords = {
      "version not accepted", "wrong community", "unknown user",    "unknown engine ID",
      "security too low",     "wrong digest",    "not decryptable", "outside time window"};
  // A code past the table gives an empty string instead of a read beyond it.
  const auto index = static_cast<size_t>(refusal);
  return index < kWords.size() ? kWords[index] : "";
}

}  // namespace korvane
