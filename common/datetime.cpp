#include "datetime.h"

#include <cmath>
#include <ctime>

namespace korvane {
namespace {

// Offset of local time from UTC at `seconds` since the epoch, in seconds.
long LocalOffset(std::time_t seconds) {
  std::tm local{};
  ::localtime_r(&seconds, &local);
  return local.tm_gmtoff;
}

}  // namespace

double ToDateTime(TSystemTime time) {
  const auto micros =
      std::chrono::duration_cast<std::chrono::microseconds>(time.time_since_epoch()).count();
  const auto seconds = static_cast<std::time_t>(std::floor(static_cast<double>(micros) / 1e6));
  const double local =
      static_cast<double>(micros) / 1e6 + static_cast<double>(LocalOffset(seconds));
  return kUnixEpochDateTime + local / kSecondsPerDay;
}

TSystemTime FromDateTime(double dateTime) {
  const double local = (dateTime - kUnixEpochDateTime) * kSecondsPerDay;
  // The offset of the local time itself is close enough to find the instant's offset.
  const auto guess = static_cast<std::time_t>(std::floor(local));
  const double utc = local - static_cast<double>(LocalOffset(guess - LocalOffset(guess)));
  return TSystemTime(std::chrono::microseconds(static_cast<long long>(std::llround(utc * 1e6))));
}

std::string LocalTimeText(double unixSeconds) {
  const auto seconds = static_cast<std::time_t>(std::floor(unixSeconds));
  std::tm local{};
  ::localtime_r(&seconds, &local);
  char text[32];
  return std::string(text, std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local));
}

}  // namespace korvane
