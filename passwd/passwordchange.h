// Changing the stored login password, as the password utility's button does it.
#pragma once

#include <string_view>

namespace korvane {

class TIniFile;

enum class TChangeResult {
  Updated,
  EmptyPassword,  // nothing typed as the new password
  NotUpdated,     // old password wrong, or the confirmation differs
  WriteFailed,    // the settings file could not be written
};

// Checks `actual` against the stored password (the installation default when none is
// stored) and `renew` against `newPassword`, then stores `newPassword` cut to 16 bytes.
// The stored password is unchanged unless the result is Updated. No Qt; any thread.
TChangeResult ChangeStoredPassword(TIniFile& settings, std::string_view actual,
                                   std::string_view newPassword, std::string_view renew);

}  // namespace korvane
