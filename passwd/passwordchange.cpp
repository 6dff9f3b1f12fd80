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

TChangeResult ChangeStoredPassword(TIniFile& settings, std::string_view actual,
                                   std::string_view newPassword, std::string_view renew) {
  if (newPassword.empty()) {
    return TChangeResult::EmptyPassword;
  }
  if (!MatchesStored(actual, ReadPassword(settings)) || renew != newPassword) {
    return TChangeResult::NotUpdated;
  }
  return WritePassword(settings, PasswordKey(newPassword)) ? TChangeResult::Updated
                                                           : TChangeResult::WriteFailed;
}

}  // namespace korvane
