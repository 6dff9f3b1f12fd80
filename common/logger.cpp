#include "logger.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "paths.h"

namespace korvane {
namespace {

std::tm LocalTime(std::chrono::system_clock::time_point time) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm local{};
  ::localtime_r(&seconds, &local);
  return local;
}

// "2024-12-13 17:18:05": unambiguous whatever the locale.
std::string TimeStamp(std::chrono::system_clock::time_point time) {
  const std::tm local = LocalTime(time);
  char text[32];
  return std::string(text, std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local));
}

// "_241213_171805.log": the extension of a log that reached its size limit at that time.
std::string RotatedExtension(std::chrono::system_clock::time_point time) {
  const std::tm local = LocalTime(time);
  char text[32];
  const int length =
      std::snprintf(text, sizeof text, "_%02d%02d%02d_%02d%02d%02d.log", local.tm_year % 100,
                    local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return std::string(text, static_cast<size_t>(length));
}

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Renames without replacing: two rotations in one second must not destroy the first log.
bool RenameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return true;
  }
  if (errno != EINVAL && errno != ENOSYS) {
    return false;
  }
  // A file system without RENAME_NOREPLACE: a hard link fails on an existing name too.
  return ::link(from.c_str(), to.c_str()) == 0 && ::unlink(from.c_str()) == 0;
}

}  // namespace

TLogger::TLogger(std::string fileName, TClock clock)
    : logFileName_(fileName.empty() ? ChangeFileExt(ExecutablePath(), ".log")
                                    : std::move(fileName)),
      clock_(std::move(clock)) {}

void TLogger::Log(std::string_view text, bool localOnly) {
  if (OnLog && !localOnly) {
    OnLog(std::string(text));
  }
  if (Enabled) {
    WriteLine(text);
  }
}

void TLogger::WriteLine(std::string_view text) {
  const int fd = ::open(logFileName_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (OnLog) {
      OnLog("Open LOG file " + logFileName_ + " failed");
    }
    return;
  }
  std::string line = TimeStamp(clock_());
  line += ": ";
  line += text;
  line += "\r\n";
  // A failed write loses this line only; the next line tries again.
  WriteAll(fd, line);

  struct stat status {};
  const bool full = ::fstat(fd, &status) == 0 && status.st_size >= kRotateSize;
  ::close(fd);
  if (full) {
    Rotate();
  }
}

void TLogger::Rotate() {
  const std::string target = ChangeFileExt(logFileName_, RotatedExtension(clock_()));
  // On failure the file keeps growing until a later rotation finds a free name.
  RenameNoReplace(logFileName_, target);
}

}  // namespace korvane
