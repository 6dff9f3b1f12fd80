// Changing a stored login password, as the password utility's button and its --stdin mode do
// it: the administrator's, or the operator's. The two must differ, as a login is tried with
// the administrator's first. No Qt; any thread.
#pragma once

#include <string_view>

namespace korvane {

class TIniFile;

enum class TPasswordRole { Administrator, Operator };

enum class TChangeResult {
  Updated,
  EmptyPassword,  // nothing typed as the new password
  NotUpdated,     // old (administrator's) password wrong, or the confirmation differs
  SameAsOther,    // the administrator's and the operator's password would be the same
  WriteFailed,    // the settings file could not be written
};

// Checks `actual` against the stored administrator password (the installation default when
// none is stored): it authorises a change of either password. Then checks `renew` against
// `newPassword` and stores `newPassword` cut to 16 bytes as `role`'s password. The stored
// passwords are unchanged unless the result is Updated.
TChangeResult ChangeStoredPassword(TIniFile& settings, TPasswordRole role, std::string_view actual,
                                   std::string_view newPassword, std::string_view renew);

// Stores `newPassword` as `role`'s password without asking for the old one: for whoever may
// write the settings file anyway (root over ssh, the package's checks).
TChangeResult SetStoredPassword(TIniFile& settings, TPasswordRole role,
                                std::string_view newPassword);

}  // namespace korvane
