// The alarm history: one JSON line per alarm transition and per mute change, appended to a
// file in the service's folder. A line is {"time":RFC 3339 UTC,"transition":T,...}: for an
// alarm T is "raised", "cleared", "acknowledged", "acknowledgement ended", "escalated" or
// "removed" and "alarm" holds the alarm after it (TAlarm::Json, brief); for a mute T is
// "muted", "unmuted" or "mute ended" and "mute" holds it (TAlarmMute::Json). Repeats write no
// line (the table counts them). The file is rotated like the log (at 5,000,000 bytes to a
// time-stamped name, keeping the newest rotated files). Lines wait in memory until Flush, which the
// desk calls once a tick, and with a sync before it answers an acknowledgement or a mute. Engine
// thread only.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace korvane {

class TAlarmHistory {
 public:
  using TClock = std::function<std::chrono::system_clock::time_point()>;

  static constexpr long long kRotateSize = 5'000'000;

  // `path` ends in ".jsonl"; rotated files take "_YYMMDD_HHMMSS.jsonl" in its place.
  TAlarmHistory(std::string path, TClock clock);

  // Queues one line (without its line end).
  void Append(std::string line);
  // Appends the queued lines to the file, and with `sync` waits until they are on disk; false
  // when that failed (the lines are kept for the next try). Written lines survive the
  // service's end, a kill included; only a crash of the machine can lose those not synced.
  bool Flush(bool sync);
  bool Pending() const { return !pending_.empty(); }

  const std::string& Path() const { return path_; }
  // Rotated files kept beside the current one.
  int KeptFiles = 10;

 private:
  void Rotate();
  void RemoveOldRotatedFiles() const;

  std::string path_;
  TClock clock_;
  std::string pending_;
};

}  // namespace korvane
