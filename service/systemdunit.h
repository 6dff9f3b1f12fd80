// Installing and removing the service as a systemd unit, and telling systemd how the
// service is doing.
#pragma once

#include <string>

namespace korvane {

class TSystemdUnit {
 public:
  static constexpr char kUnitName[] = "Korvane2_Service.service";
  static constexpr char kDefaultUnitFolder[] = "/etc/systemd/system";

  // `unitFolder` empty: the system's unit folder.
  explicit TSystemdUnit(std::string unitFolder = {});

  // The unit text that runs `executablePath` in the foreground.
  static std::string UnitText(const std::string& executablePath);
  // Writes the unit file; false (with `error` set) when it cannot be written.
  bool Install(const std::string& executablePath, std::string& error) const;
  // Removes the unit file; a unit that is not installed is not an error.
  bool Uninstall(std::string& error) const;
  std::string UnitPath() const;

  // READY=1 and STOPPING=1 to systemd; nothing happens outside systemd.
  static void NotifyReady();
  static void NotifyStopping();

 private:
  std::string unitFolder_;
};

}  // namespace korvane
