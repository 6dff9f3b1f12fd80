/*
 * Reads the service's settings from the GENERAL section of an ini file into a TServiceOptions,
 * starting from its default values. Most integers pass through Positive, so zero or below keeps
 * the default; a few keys have their own range rules or are read as flags.
 */
#include "serviceoptions.h"

#include "inifile.h"

namespace korvane {
namespace {

constexpr char kSection[] = "GENERAL";
constexpr int kMaxDeviceReadTimeoutSeconds = 3600;

// E.g. IdleTimeout=0 or -5 keeps the fallback; 30 gives 30.
int Positive(const TIniFile& settings, const char* key, int fallback) {
  const int value = settings.ReadInteger(kSection, key, fallback);
  return value > 0 ? value : fallback;
}

}  // namespace

TServiceOptions TServiceOptions::Read(const TIniFile& settings) {
  TServiceOptions options;
  options.ControlAddress = settings.ReadString(kSection, "ControlAddress", options.ControlAddress);
  options.ControlSocket = settings.ReadString(kSection, "ControlSocket", options.ControlSocket);
  // Only exactly 1 turns it on; 2 or any other number leaves it off.
  options.AllowBuiltInPassword = settings.ReadInteger(kSection, "AllowBuiltInPassword", 0) == 1;
  options.AdminGroup = settings.ReadString(kSection, "AdminGroup", options.AdminGroup);
  options.IdleTimeoutSeconds = Positive(settings, "IdleTimeout", options.IdleTimeoutSeconds);
  options.PeerConnectionLimit =
      Positive(settings, "PeerConnectionLimit", options.PeerConnectionLimit);
  // This one skips Positive: zero is kept, and only a negative count reverts to the default.
  options.LogFileCount = settings.ReadInteger(kSection, "LogFileCount", options.LogFileCount);
  if (options.LogFileCount < 0) {
    options.LogFileCount = TServiceOptions().LogFileCount;
  }
  options.TrapQueueLimit = Positive(settings, "TrapQueueLimit", options.TrapQueueLimit);
  options.ActionRunLimit = Positive(settings, "ActionRunLimit", options.ActionRunLimit);
  // Read in KiB, held in bytes: e.g. 512 gives 524288. The default goes in as its KiB count, and
  // the product is taken in long long so it cannot overflow int.
  const int budgetKiB =
      Positive(settings, "SendQueueBudgetKiB", static_cast<int>(options.SendQueueBudget / 1024));
  options.SendQueueBudget = static_cast<long long>(budgetKiB) * 1024;
  options.DeviceReadTimeoutSeconds =
      Positive(settings, "DeviceReadTimeout", options.DeviceReadTimeoutSeconds);
  // Above 3600 seconds the default is used, not the cap: e.g. 5000 falls back to the default.
  if (options.DeviceReadTimeoutSeconds > kMaxDeviceReadTimeoutSeconds) {
    options.DeviceReadTimeoutSeconds = TServiceOptions().DeviceReadTimeoutSeconds;
  }
  options.RuleLimit = Positive(settings, "RuleLimit", options.RuleLimit);
  // Anything but the quiet level's name keeps the full log, as a log should err on detail.
  options.QuietPollLog = settings.ReadString(kSection, "PollLog", "full") == "changes";
  // Only 0 turns tracking off; any other number keeps it on.
  options.AlarmTracking = settings.ReadInteger(kSection, "AlarmTracking", 1) != 0;
  options.AlarmRetentionSeconds =
      Positive(settings, "AlarmRetention", options.AlarmRetentionSeconds);
  options.AlarmLimit = Positive(settings, "AlarmLimit", options.AlarmLimit);
  options.WebSessionLifetimeSeconds =
      Positive(settings, "WebSessionLifetime", options.WebSessionLifetimeSeconds);
  return options;
}

}  // namespace korvane
