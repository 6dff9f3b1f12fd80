/*
 * Locates, reads and writes the client settings file. ConfigHome picks the base folder from the
 * environment, Load reads each key with its default, and Store creates the folder before writing.
 */
#include "clientsettings.h"

#include <cstdlib>
#include <filesystem>

#include "inifile.h"

namespace korvane {
namespace {

constexpr char kSection[] = "GENERAL";

std::string ConfigHome() {
  // APPDATA is taken before XDG_CONFIG_HOME; an empty variable counts as unset.
  if (const char* appData = std::getenv("APPDATA"); appData != nullptr && *appData != '\0') {
    return appData;
  }
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && *xdg != '\0') {
    return xdg;
  }
  const char* home = std::getenv("HOME");
  // Without HOME the folder is relative to the working directory: "./.config".
  return std::string(home != nullptr ? home : ".") + "/.config";
}

}  // namespace

std::string TClientSettings::DefaultPath() {
  return ConfigHome() + "/Velmar/Korvane/Korvane_client.ini";
}

TClientSettings TClientSettings::Load(const std::string& path) {
  const TIniFile file(path);
  TClientSettings settings;
  settings.Address = file.ReadString(kSection, "Address", kDefaultAddress);
  settings.Port = file.ReadInteger(kSection, "Port", kDefaultPort);
  settings.Socket = file.ReadString(kSection, "Socket", "");
  return settings;
}

bool TClientSettings::Store(const std::string& path) const {
  std::error_code error;
  // A failed folder creation is held in `error` rather than thrown; the check at the start of the
  // return then skips every write.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
  TIniFile file(path);
  // Socket is written only when set, so an empty value leaves a Socket already in the file
  // untouched. Writing stops at the first write that fails.
  return !error && file.WriteInteger(kSection, "Port", Port) &&
         file.WriteString(kSection, "Address", Address) &&
         (Socket.empty() || file.WriteString(kSection, "Socket", Socket));
}

}  // namespace korvane
