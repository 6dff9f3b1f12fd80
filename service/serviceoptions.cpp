#include "serviceoptions.h"

#include "inifile.h"

namespace korvane {
namespace {

constexpr char kSection[] = "GENERAL";
constexpr int kMaxDeviceReadTimeoutSeconds = 3600;

int Positive(const TIniFile& settings, const char* key, int fallback) {
  const int value = settings.ReadInteger(kSection, key, fallback);
  return value > 0 ? value : fallback;
}

}  // namespace

TServiceOptions TServiceOptions::Read(const TIniFile& settings) {
  TServiceOptions options;
  options.ControlAddress = settings.ReadString(kSection, "ControlAddress", options.ControlAddress);
  options.IdleTimeoutSeconds = Positive(settings, "IdleTimeout", options.IdleTimeoutSeconds);
  options.LogFileCount = settings.ReadInteger(kSection, "LogFileCount", options.LogFileCount);
  if (options.LogFileCount < 0) {
    options.LogFileCount = TServiceOptions().LogFileCount;
  }
  options.TrapQueueLimit = Positive(settings, "TrapQueueLimit", options.TrapQueueLimit);
  options.ActionRunLimit = Positive(settings, "ActionRunLimit", options.ActionRunLimit);
  const int budgetKiB =
      Positive(settings, "SendQueueBudgetKiB", static_cast<int>(options.SendQueueBudget / 1024));
  options.SendQueueBudget = static_cast<long long>(budgetKiB) * 1024;
  options.DeviceReadTimeoutSeconds =
      Positive(settings, "DeviceReadTimeout", options.DeviceReadTimeoutSeconds);
  if (options.DeviceReadTimeoutSeconds > kMaxDeviceReadTimeoutSeconds) {
    options.DeviceReadTimeoutSeconds = TServiceOptions().DeviceReadTimeoutSeconds;
  }
  options.AlarmTracking = settings.ReadInteger(kSection, "AlarmTracking", 1) != 0;
  options.AlarmRetentionSeconds =
      Positive(settings, "AlarmRetention", options.AlarmRetentionSeconds);
  options.AlarmLimit = Positive(settings, "AlarmLimit", options.AlarmLimit);
  return options;
}

}  // namespace korvane
