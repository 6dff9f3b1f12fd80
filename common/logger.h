// The service log: one file beside the service, every line also offered to its clients.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace korvane {

// Lines are "YYYY-MM-DD HH:MM:SS: text" in local time with CR LF. The file is opened for
// each line and closed again, so nothing is held between lines; at 5,000,000 bytes it is
// renamed to a time-stamped name, the oldest renamed files beyond KeptFiles are removed and
// the next line starts a new file. A new file gets mode 0640. Control characters in a text
// (CR and LF from a trap could forge lines) are written escaped, as \r, \n, \t or \xHH.
// Owned by the engine; only the service thread calls it.
class TLogger {
 public:
  using TClock = std::function<std::chrono::system_clock::time_point()>;

  static constexpr long long kRotateSize = 5'000'000;

  // An empty `fileName` selects the executable's path with ".log". `clock` gives the time
  // of time stamps and rotated names.
  explicit TLogger(std::string fileName = {}, TClock clock = std::chrono::system_clock::now);
  virtual ~TLogger() = default;
  TLogger(const TLogger&) = delete;
  TLogger& operator=(const TLogger&) = delete;

  // Offers `text` to OnLog unless `localOnly`, then, when Enabled, appends it to the file.
  virtual void Log(std::string_view text, bool localOnly = false);

  const std::string& LogFileName() const { return logFileName_; }

  // Lines go to the file only while this is true.
  bool Enabled = true;
  // Rotated files kept beside the current one.
  int KeptFiles = 10;

  // `text` with its control characters escaped, as the log writes it.
  static std::string Escaped(std::string_view text);
  // Receives the bare text of every line that is not local-only, and the open failure.
  std::function<void(const std::string&)> OnLog;

 private:
  void WriteLine(std::string_view text);
  void Rotate();
  void RemoveOldRotatedFiles() const;

  std::string logFileName_;
  TClock clock_;
};

}  // namespace korvane
