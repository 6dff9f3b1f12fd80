#include "logfile.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <vector>

#include "paths.h"

namespace korvane {
namespace {

// "_241213_171805.log": the extension of a log that reached its size limit at that time.
std::string RotatedExtension(std::chrono::system_clock::time_point time) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm local{};
  ::localtime_r(&seconds, &local);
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

TLogFile::TLogFile(std::string path, TClock clock, std::chrono::milliseconds reopenCheck)
    : path_(std::move(path)), clock_(std::move(clock)), reopenCheck_(reopenCheck) {}

bool TLogFile::Append(std::string_view lines) {
  while (!lines.empty()) {
    if (!EnsureOpen()) {
      return false;
    }
    // Up to the end of the line that reaches the limit, or everything.
    size_t part = lines.size();
    const long long room = kRotateSize - size_;
    const bool fills = room <= static_cast<long long>(lines.size());
    if (fills) {
      const size_t end = lines.find('\n', room > 0 ? static_cast<size_t>(room) - 1 : 0);
      part = end == std::string_view::npos ? lines.size() : end + 1;
    }
    // A failed write loses these lines only; the next append tries again.
    if (file_->WriteAll(lines.substr(0, part))) {
      size_ += static_cast<long long>(part);
    }
    lines.remove_prefix(part);
    if (size_ >= kRotateSize) {
      Rotate();
    }
  }
  return true;
}

bool TLogFile::EnsureOpen() {
  const auto now = std::chrono::steady_clock::now();
  if (file_ && now - lastCheck_ >= reopenCheck_) {
    lastCheck_ = now;
    struct stat open {};
    if (Replaced() || ::fstat(file_->Get(), &open) != 0) {
      file_.reset();
    } else {
      size_ = open.st_size;  // a copy-and-truncate from outside shrank it
    }
  }
  if (file_) {
    return true;
  }
  // Not for every user of the machine: lines name devices, rules and addresses.
  file_.emplace(::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0640));
  struct stat status {};
  if (!file_->IsOpen() || ::fstat(file_->Get(), &status) != 0) {
    file_.reset();
    return false;
  }
  size_ = status.st_size;
  lastCheck_ = now;
  return true;
}

bool TLogFile::Replaced() const {
  struct stat open {};
  struct stat named {};
  if (::fstat(file_->Get(), &open) != 0) {
    return true;
  }
  return ::stat(path_.c_str(), &named) != 0 || named.st_ino != open.st_ino ||
         named.st_dev != open.st_dev;
}

void TLogFile::Rotate() {
  const std::string target = ChangeFileExt(path_, RotatedExtension(clock_()));
  // On failure the file keeps growing until a later rotation finds a free name.
  if (RenameNoReplace(path_, target)) {
    file_.reset();
    RemoveOldRotatedFiles();
  }
}

void TLogFile::RemoveOldRotatedFiles() const {
  // Rotated names are the log's name with "_YYMMDD_HHMMSS.log": sorted by name, by age.
  const std::filesystem::path current(path_);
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
  const size_t kept = static_cast<size_t>(std::max(KeptFiles, 0));
  if (rotated.size() <= kept) {
    return;
  }
  std::sort(rotated.begin(), rotated.end());
  for (size_t i = 0; i + kept < rotated.size(); ++i) {
    std::filesystem::remove(rotated[i], error);
  }
}

}  // namespace korvane
