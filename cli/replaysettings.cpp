#include "replaysettings.h"

#include "atomicfile.h"
#include "global.h"
#include "globalfield.h"
#include "inifile.h"
#include "paths.h"
#include "secretbox.h"
#include "trapsecurity.h"

namespace korvane {
namespace {

constexpr char kSection[] = "GENERAL";

// The replay's own SNMPv3 engine ID (format 4, text): informs, which name the service's
// engine and are checked against its clock, are not replayed.
const std::vector<uint8_t> kReplayEngineId = {0x80, 0x00, 0x7e, 0xd9, 0x04, 'r',
                                              'e',  'p',  'l',  'a',  'y'};

}  // namespace

TReplaySettings::TReplaySettings() {
  Security.EngineId = kReplayEngineId;
}

std::optional<TReplaySettings> TReplaySettings::Load(const std::string& path, std::string& error) {
  std::string text;
  if (!ReadWholeFile(path, text)) {
    error = "cannot read " + path;
    return std::nullopt;
  }
  const TIniFile ini(path);
  TSecretBox secrets(ChangeFileExt(path, ".key"));
  TReplaySettings settings;
  TGlobal global;
  for (const char* key : {"TrapVersions", "TrapCommunity", "TrapUsers"}) {
    const TGlobalField& field = *TGlobalField::Find(key);
    const auto member = std::get<std::string TGlobal::*>(field.Member);
    std::string value = ini.ReadString(kSection, key, global.*member);
    if (field.Secret && TSecretBox::IsSealed(value)) {
      // Without it the traps it decides on cannot be judged: no replay rather than a wrong one.
      const std::optional<std::string> opened = secrets.Open(value);
      if (!opened) {
        error = std::string(key) + " in " + path + " is sealed, and its key " +
                ChangeFileExt(path, ".key") +
                " cannot be read or does not open it (run as the service's user)";
        return std::nullopt;
      }
      value = *opened;
    }
    global.*member = value;
  }
  std::vector<std::string> problems;
  settings.Security = TrapSecurityOf(global, kReplayEngineId, problems);
  settings.Problems.insert(settings.Problems.end(), problems.begin(), problems.end());
  settings.AlarmTracking = ini.ReadInteger(kSection, "AlarmTracking", 1) != 0;
  return settings;
}

}  // namespace korvane
