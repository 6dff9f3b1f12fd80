/*
 * Decides logins against the passwords in the settings file, which ReadKeys reads afresh for each
 * check. Check and CheckPassword differ only in how a stored key is matched (a challenge response
 * or a typed password) and in which built-in rule applies. Both pass these as callables to Decide,
 * which tries the administrator's key, then the operator's, and wipes the keys before it returns.
 * SetOperatorPassword opens a sealed password with the administrator's key and writes the result
 * to the same settings file.
 */
#include "logincheck.h"

#include <grp.h>
#include <sodium.h>
#include <sys/stat.h>

#include <array>
#include <utility>

#include "atomicfile.h"
#include "buildsettings.h"
#include "controlprotocol.h"
#include "inifile.h"
#include "passwordbox.h"
#include "peeraddress.h"
#include "serverconnection.h"

namespace korvane {
namespace {

// The log lines of a refusal start with the server the login came to.
constexpr char kControlServer[] = "Control Server";
constexpr char kWebBoard[] = "Web board";

// Compares, in constant time, the first kTokenLength bytes of `response` with the response
// expected for this challenge and key. A shorter response fails, and so does a key for which
// MakeResponse gives nothing.
bool Answers(const std::string& challenge, const TPasswordKey& key,
             std::span<const uint8_t> response) {
  if (key[0] == 0 || response.size() < kTokenLength) {
    return false;  // an empty password opens nothing
  }
  const auto expected = MakeResponse(challenge, key);
  return expected && sodium_memcmp(expected->data(), response.data(), kTokenLength) == 0;
}

std::optional<gid_t> GroupId(const std::string& name) {
  // An unknown or empty name gives nullopt, and so does a group entry too large for this buffer,
  // since getgrnam_r then fails. Either way nobody counts as a member.
  std::array<char, 16384> buffer{};
  group entry{};
  group* found = nullptr;
  if (name.empty() ||
      ::getgrnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
      found == nullptr) {
    return std::nullopt;
  }
  return found->gr_gid;
}

}  // namespace

TLoginCheck::TLoginCheck(std::string settingsPath, const TServiceOptions& options)
    : settingsPath_(std::move(settingsPath)), options_(options) {}

std::optional<TLoginCheck::TKeys> TLoginCheck::ReadKeys() const {
  std::string text;
  struct stat status {};
  // A file that exists but cannot be read refuses the login. Reading goes on only when lstat also
  // fails, as it does for a missing file.
  if (!ReadWholeFile(settingsPath_, text) && ::lstat(settingsPath_.c_str(), &status) == 0) {
    return std::nullopt;
  }
  const TIniFile settings(settingsPath_);
  TKeys keys;
  const auto stored = ReadStoredPassword(settings, kPasswordKeyName);
  keys.Administrator = stored.value_or(PasswordKey(build::kDefaultPassword));
  // BuiltIn also holds when the stored password equals the built-in one, so storing the default
  // does not lift its limits.
  keys.BuiltIn = !stored || *stored == PasswordKey(build::kDefaultPassword);
  keys.Operator = ReadStoredPassword(settings, kOperatorPasswordKeyName);
  return keys;
}

bool TLoginCheck::BuiltInAllowed(const TServerConnection& connection, std::string& why) const {
  // Peer credentials mark a local-socket connection. There, root and members of AdminGroup may use
  // the built-in password whatever AllowBuiltInPassword says, and everyone else is refused.
  if (const auto& peer = connection.Credentials()) {
    const auto admins = GroupId(options_.AdminGroup);
    if (peer->Uid == 0 || (admins && peer->InGroup(*admins))) {
      return true;
    }
    why = "Control Server: Default password refused from " + connection.Peer() +
          " (set a password first; until then only root and members of " + options_.AdminGroup +
          " use it)";
    return false;
  }
  // A connection without credentials gets the same address rule as the web board.
  return BuiltInAllowed(kControlServer, connection.Address(), connection.Peer(), why);
}

bool TLoginCheck::BuiltInAllowed(const char* server, const boost::asio::ip::address& address,
                                 const std::string& peer, std::string& why) const {
  if (!IsLoopbackPeer(address)) {
    why = std::string(server) + ": Default password refused from remote client " + peer +
          " (set a password first)";
    return false;
  }
  if (!options_.AllowBuiltInPassword) {
    why = std::string(server) + ": Default password refused from " + peer +
          " (set a password first; until then it is taken on the local socket only)";
    return false;
  }
  return true;
}

template <class Opens, class BuiltIn>
TLoginCheck::TVerdict TLoginCheck::Decide(const char* server, const std::string& peer, Opens opens,
                                          BuiltIn builtInAllowed) const {
  TVerdict verdict;
  auto keys = ReadKeys();
  if (!keys) {
    verdict.Refusal = std::string(server) + ": Settings file " + settingsPath_ +
                      " cannot be read, login refused " + peer;
    return verdict;
  }
  // When the built-in password matches but may not be used, the refusal is the one builtInAllowed
  // wrote, and the operator's key is not tried.
  if (opens(keys->Administrator)) {
    // Everybody knows the built-in password.
    if (!keys->BuiltIn || builtInAllowed(verdict.Refusal)) {
      verdict.Role = roAdministrator;
    }
  } else if (keys->Operator && opens(*keys->Operator)) {
    verdict.Role = roOperator;
  } else {
    verdict.Refusal = std::string(server) + ": Authorization error " + peer;
  }
  // The keys are wiped on every path that read them, whether the login was refused or not.
  sodium_memzero(keys->Administrator.data(), keys->Administrator.size());
  if (keys->Operator) {
    sodium_memzero(keys->Operator->data(), keys->Operator->size());
  }
  return verdict;
}

TLoginCheck::TVerdict TLoginCheck::Check(const TServerConnection& connection,
                                         std::span<const uint8_t> response) const {
  return Decide(
      kControlServer, connection.Peer(),
      [&](const TPasswordKey& key) { return Answers(connection.Challenge, key, response); },
      [&](std::string& why) { return BuiltInAllowed(connection, why); });
}

TLoginCheck::TVerdict TLoginCheck::CheckPassword(const boost::asio::ip::address& address,
                                                 const std::string& peer,
                                                 std::string_view password) const {
  // The typed password becomes a key once and is matched against each stored key. It is wiped
  // after Decide.
  TPasswordKey typed = PasswordKey(password);
  TVerdict verdict = Decide(
      kWebBoard, peer,
      [&](const TPasswordKey& key) {
        // An empty password opens nothing.
        return key[0] != 0 && sodium_memcmp(key.data(), typed.data(), key.size()) == 0;
      },
      [&](std::string& why) { return BuiltInAllowed(kWebBoard, address, peer, why); });
  sodium_memzero(typed.data(), typed.size());
  return verdict;
}

TLoginCheck::TOperatorChange TLoginCheck::SetOperatorPassword(
    const TServerConnection& administrator, std::span<const uint8_t> sealed) const {
  // Unreadable settings end as WriteFailed. A sealed password that the administrator's key and
  // this connection's challenge do not open ends as NotOpened.
  const auto keys = ReadKeys();
  if (!keys) {
    return TOperatorChange::WriteFailed;
  }
  auto password = OpenPassword(keys->Administrator, administrator.Challenge, sealed);
  if (!password) {
    return TOperatorChange::NotOpened;
  }
  TIniFile settings(settingsPath_);
  TOperatorChange outcome = TOperatorChange::Stored;
  if ((*password)[0] == 0) {
    outcome = settings.WriteString(kPasswordSection, kOperatorPasswordKeyName, "")
                  ? TOperatorChange::Removed
                  : TOperatorChange::WriteFailed;
  } else if (*password == keys->Administrator) {
    // The administrator's password is tried first: an operator would log in as administrator.
    outcome = TOperatorChange::SameAsAdministrator;
  } else if (!WritePassword(settings, *password, kOperatorPasswordKeyName)) {
    outcome = TOperatorChange::WriteFailed;
  }
  // The opened password is wiped whatever the outcome.
  sodium_memzero(password->data(), password->size());
  return outcome;
}

}  // namespace korvane
