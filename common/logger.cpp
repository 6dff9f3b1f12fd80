/*
 * Escapes each line, offers it to OnLog and OnLine, then, when Enabled, stamps it and adds it to
 * batch_; Flush hands the batch to TLogFile in one Append. With Defer set, the first line of a
 * batch queues one flush job, flushQueued_ keeps it to one, and the alive_ flag shared with that
 * job lets it skip its Flush once the logger is destroyed.
 */
#include "logger.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "paths.h"

namespace korvane {

TLogger::TLogger(std::string fileName, TClock clock, std::chrono::milliseconds reopenCheck)
    : logFileName_(fileName.empty() ? ChangeFileExt(ExecutablePath(), ".log")
                                    : std::move(fileName)),
      clock_(std::move(clock)),
      file_(logFileName_, clock_, reopenCheck) {}

TLogger::~TLogger() {
  *alive_ = false;
  Flush();
}

std::string TLogger::Escaped(std::string_view text) {
  const auto isControl = [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == '\x7f'; };
  // Fast path: text with no control character is copied unchanged.
  if (std::none_of(text.begin(), text.end(), isControl)) {
    return std::string(text);
  }
  std::string escaped;
  escaped.reserve(text.size() + 8);
  for (const char c : text) {
    if (!isControl(c)) {
      escaped += c;
    } else if (c == '\r') {
      escaped += "\\r";
    } else if (c == '\n') {
      escaped += "\\n";
    } else if (c == '\t') {
      escaped += "\\t";
    } else {
      // "\x%02X" gives four characters plus the terminator, so five bytes; 0x1B becomes "\x1B".
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X",
                    static_cast<unsigned>(static_cast<unsigned char>(c)));
      escaped += hex;
    }
  }
  return escaped;
}

void TLogger::Log(std::string_view rawText, bool localOnly) {
  const std::string text = Escaped(rawText);
  if (OnLog && !localOnly) {
    OnLog(text);
  }
  if (OnLine) {
    OnLine(text);
  }
  // The callbacks above run even while the file is disabled.
  if (!Enabled) {
    return;
  }
  // Measured before this line is added, so batchStart_ marks the oldest waiting line.
  const bool first = batch_.empty();
  AppendStamp();
  batch_ += ": ";
  batch_ += text;
  batch_ += "\r\n";
  if (!Defer) {
    Flush();
    return;
  }
  const auto now = std::chrono::steady_clock::now();
  if (first) {
    batchStart_ = now;
  }
  // Example: a line arriving 25 ms after the batch's first exceeds kBatchAge (20 ms) and is
  // flushed here; the job already queued later finds an empty batch.
  if (batch_.size() >= kBatchLimit || now - batchStart_ >= kBatchAge) {
    Flush();
  } else if (!flushQueued_) {
    flushQueued_ = true;
    Defer([this, alive = alive_] {
      if (*alive) {
        Flush();
      }
    });
  }
}

void TLogger::Flush() {
  // Cleared first so the next Log queues a new job.
  flushQueued_ = false;
  if (batch_.empty()) {
    return;
  }
  // Copied at each write, so a change to the logger's KeptFiles takes effect with the next batch.
  file_.KeptFiles = KeptFiles;
  const bool written = file_.Append(batch_);
  // Cleared even when the write failed: those lines are dropped.
  batch_.clear();
  if (!written && OnLog) {
    OnLog("Open LOG file " + logFileName_ + " failed");
  }
}

// "2024-12-13 17:18:05": unambiguous whatever the locale.
void TLogger::AppendStamp() {
  const std::time_t second = std::chrono::system_clock::to_time_t(clock_());
  if (second != stampSecond_) {
    std::tm local{};
    ::localtime_r(&second, &local);
    char text[32];
    // strftime returns the count of characters written, so stamp_ takes exactly that text.
    stamp_.assign(text, std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local));
    stampSecond_ = second;
  }
  batch_ += stamp_;
}

}  // namespace korvane
