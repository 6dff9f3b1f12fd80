#include "logger.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <vector>

#include "filedescriptor.h"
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

std::string TLogger::Escaped(std::string_view text) {
  const auto isControl = [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == '\x7f'; };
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
  if (Enabled) {
    WriteLine(text);
  }
}

void TLogger::WriteLine(std::string_view text) {
  // Not for every user of the machine: lines name devices, rules and addresses.
  TFileDescriptor file(
      ::open(logFileName_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0640));
  if (!file.IsOpen()) {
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
  file.WriteAll(line);

  struct stat status {};
  const bool full = ::fstat(file.Get(), &status) == 0 && status.st_size >= kRotateSize;
  file.Close();
  if (full) {
    Rotate();
  }
}

void TLogger::Rotate() {
  const std::string target = ChangeFileExt(logFileName_, RotatedExtension(clock_()));
  // On failure the file keeps growing until a later rotation finds a free name.
  if (RenameNoReplace(logFileName_, target)) {
    RemoveOldRotatedFiles();
  }
}

void TLogger::RemoveOldRotatedFiles() const {
  // Rotated names are the log's name with "_YYMMDD_HHMMSS.log": sorted by name, by age.
  const std::filesystem::path current(logFileName_);
  const std::string stem = current.stem().string() + "_";
  const size_t nameLength = stem.size() + std::string_view("YYMMDD_HHMMSS.log").size();
  std::vector<std::filesystem::path> rotated;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(current.parent_path(), error)) {
    const std::string name = entry.path().filename().string();
    if (name.size() == nameLength && name.compare(0, stem.size(), stem) == 0 &&
        name.ends_with(".log") && name[stem.size() + 6] == '_') {
      rotated.push_back(entry.path());
    }
  }
  if (rotated.size() <= static_cast<size_t>(std::max(KeptFiles, 0))) {
    return;
  }
  std::sort(rotated.begin(), rotated.end());
  const size_t excess = rotated.size() - static_cast<size_t>(std::max(KeptFiles, 0));
  for (size_t i = 0; i < excess; ++i) {
    std::filesystem::remove(rotated[i], error);
  }
}

}  // namespace korvane
