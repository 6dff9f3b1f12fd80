#include "passwordchange.h"

#include "inifile.h"
#include "passwd.h"

namespace korvane {
namespace {

bool IsUtf8Continuation(char byte) {
  return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// Whether `typed` is the stored password as a user can type it: the key's bytes up to the
// first zero. When the 16-byte cut fell inside a UTF-8 character, those bytes cannot be
// typed; then the text is accepted that ends with that character completed, and no more.
bool MatchesStored(std::string_view typed, const TPasswordKey& stored) {
  const std::string text = PasswordText(stored);
  if (typed == text) {
    return true;
  }
  if (text.size() < stored.size() || typed.size() <= stored.size() ||
      PasswordKey(typed) != stored) {
    return false;
  }
  size_t end = stored.size();
  while (end < typed.size() && IsUtf8Continuation(typed[end])) {
    ++end;
  }
  return end > stored.size() && end == typed.size();
}

}  // namespace

TChangeResult SetStoredPassword(TIniFile& settings, TPasswordRole role,
                                std::string_view newPassword) {
  if (newPassword.empty()) {
    return TChangeResult::EmptyPassword;
  }
  const TPasswordKey key = PasswordKey(newPassword);
  const bool administrator = role == TPasswordRole::Administrator;
  const auto other = administrator ? ReadStoredPassword(settings, kOperatorPasswordKeyName)
                                   : std::optional<TPasswordKey>(ReadPassword(settings));
  if (other == key) {
    return TChangeResult::SameAsOther;
  }
  return WritePassword(settings, key, administrator ? kPasswordKeyName : kOperatorPasswordKeyName)
             ? TChangeResult::Updated
             : TChangeResult::WriteFailed;
}

TChangeResult ChangeStoredPassword(TIniFile& settings, TPasswordRole role, std::string_view actual,
                                   std::string_view newPassword, std::string_view renew) {
  if (newPassword.empty()) {
    return TChangeResult::EmptyPassword;
  }
  if (!MatchesStored(actual, ReadPassword(settings)) || renew != newPassword) {
    return TChangeResult::NotUpdated;
  }
  return SetStoredPassword(settings, role, newPassword);
}

}  // namespace korvane
