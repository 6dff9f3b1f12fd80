// The service log's file, held open between writes: lines are appended in batches, the file
// is renamed to a time-stamped name once it reaches its size limit, and a file that was
// moved or removed from outside (logrotate, an operator) is noticed and opened anew.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "filedescriptor.h"

namespace korvane {

class TLogFile {
 public:
  using TClock = std::function<std::chrono::system_clock::time_point()>;

  static constexpr long long kRotateSize = 5'000'000;
  // How long a moved or removed file may go on being written before it is noticed.
  static constexpr std::chrono::milliseconds kReopenCheck{1000};

  // `clock` gives the time of rotated names. The path is checked against the open file at
  // most once per `reopenCheck` (0: before every append).
  TLogFile(std::string path, TClock clock, std::chrono::milliseconds reopenCheck = kReopenCheck);
  TLogFile(const TLogFile&) = delete;
  TLogFile& operator=(const TLogFile&) = delete;

  // Appends `lines`, whole lines each ended by LF. A line that brings the file to
  // kRotateSize or more is written in full, then the file gets its time-stamped name and
  // the next line starts a new file. False when the file cannot be opened: the lines are
  // lost, and the next append tries again.
  bool Append(std::string_view lines);

  // Rotated files kept beside the current one.
  int KeptFiles = 10;

 private:
  bool EnsureOpen();
  // The open file is no longer the one at the path.
  bool Replaced() const;
  void Rotate();
  void RemoveOldRotatedFiles() const;

  std::string path_;
  TClock clock_;
  std::chrono::milliseconds reopenCheck_;
  std::optional<TFileDescriptor> file_;
  long long size_ = 0;
  std::chrono::steady_clock::time_point lastCheck_{};
};

}  // namespace korvane
