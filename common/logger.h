// The service log: one file beside the service, every line also offered to its clients.
#pragma once

#include <chrono>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "logfile.h"

namespace korvane {

// Lines are "YYYY-MM-DD HH:MM:SS: text" in local time with CR LF, stamped when Log is called.
// The file (TLogFile) stays open; lines are written in batches: where Defer is set, the
// lines of one turn of the caller's loop go out together in one write, else each line is
// written at once. At 5,000,000 bytes the file is renamed to a time-stamped name, the
// oldest renamed files beyond KeptFiles are removed and the next line starts a new file; a
// file moved or removed from outside is noticed within a second and created anew. A new
// file gets mode 0640. Control characters in a text (CR and LF from a trap could forge
// lines) are written escaped, as \r, \n, \t or \xHH. Nothing is lost at the end: the
// destructor writes what is still waiting. Owned by the engine; only the service thread
// calls it.
class TLogger {
 public:
  using TClock = std::function<std::chrono::system_clock::time_point()>;

  static constexpr long long kRotateSize = TLogFile::kRotateSize;
  // Lines waiting for their write are written at once when they reach this many bytes, or
  // when the first of them has waited this long (a loop busy with a backlog reaches its
  // job late).
  static constexpr size_t kBatchLimit = 1 << 20;
  static constexpr std::chrono::milliseconds kBatchAge{20};

  // An empty `fileName` selects the executable's path with ".log". `clock` gives the time
  // of time stamps and rotated names.
  explicit TLogger(std::string fileName = {}, TClock clock = std::chrono::system_clock::now,
                   std::chrono::milliseconds reopenCheck = TLogFile::kReopenCheck);
  virtual ~TLogger();
  TLogger(const TLogger&) = delete;
  TLogger& operator=(const TLogger&) = delete;

  // Offers `text` to OnLog unless `localOnly`, then, when Enabled, appends it to the file.
  virtual void Log(std::string_view text, bool localOnly = false);
  // Writes the lines that wait for their batch.
  void Flush();

  const std::string& LogFileName() const { return logFileName_; }

  // Lines go to the file only while this is true.
  bool Enabled = true;
  // Rotated files kept beside the current one.
  int KeptFiles = 10;

  // `text` with its control characters escaped, as the log writes it.
  static std::string Escaped(std::string_view text);
  // Receives the bare text of every line that is not local-only, and the open failure.
  std::function<void(const std::string&)> OnLog;
  // Receives every line, local-only ones too, whether or not the file is written (the
  // journal keeps what the file would).
  std::function<void(const std::string&)> OnLine;
  // Runs a job after the work queued now (the engine's loop: boost::asio::post); set, the
  // lines of one turn are written together. The job may run after the logger is gone: it
  // checks for that itself.
  std::function<void(std::function<void()>)> Defer;

 private:
  void AppendStamp();

  std::string logFileName_;
  TClock clock_;
  TLogFile file_;
  std::string batch_;  // whole lines waiting for their write
  bool flushQueued_ = false;
  std::chrono::steady_clock::time_point batchStart_{};
  // The time stamp of the last line and its second: most lines share their second.
  std::time_t stampSecond_ = -1;
  std::string stamp_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace korvane
