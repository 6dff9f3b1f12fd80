/*
 * Buffers history lines in memory and appends them to the JSON-lines file on Flush. Each flush
 * opens the file anew with O_APPEND and O_CREAT, so once a rotation has renamed the file away, the
 * next flush simply creates it again. After a successful write, Flush checks the file's size. At
 * kRotateSize or more it renames the file to a name stamped with the injected clock's local time,
 * and only a rename that succeeded prunes the older rotated files down to KeptFiles. Pending text
 * is cleared only after it was written, and synced when asked, so a failed flush leaves it for the
 * next call.
 */
#include "alarmhistory.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <vector>

#include "filedescriptor.h"

namespace korvane {
namespace {

constexpr char kExtension[] = ".jsonl";

// The path of the history rotated at `time`: "<stem>_241213_171805.jsonl".
std::string RotatedPath(const std::string& path, std::chrono::system_clock::time_point time) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm local{};
  ::localtime_r(&seconds, &local);
  char stamp[32];
  // tm_year counts from 1900 and % 100 keeps two digits (124 gives 24), while tm_mon is 0-based,
  // hence the + 1. Every field is zero-padded, so the stamp always has the fixed length that
  // RemoveOldRotatedFiles matches on.
  std::snprintf(stamp, sizeof stamp, "_%02d%02d%02d_%02d%02d%02d", local.tm_year % 100,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  // A path without the ".jsonl" ending keeps its whole name, and the extension is added after the
  // stamp: "history" becomes "history_YYMMDD_HHMMSS.jsonl".
  const std::string stem = path.ends_with(kExtension)
                               ? path.substr(0, path.size() - std::string_view(kExtension).size())
                               : path;
  return stem + stamp + kExtension;
}

}  // namespace

TAlarmHistory::TAlarmHistory(std::string path, TClock clock)
    : path_(std::move(path)), clock_(std::move(clock)) {}

void TAlarmHistory::Append(std::string line) {
  pending_ += line;
  pending_ += '\n';
}

bool TAlarmHistory::Flush(bool sync) {
  if (pending_.empty()) {
    return true;
  }
  TFileDescriptor file(::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0640));
  if (!file.IsOpen() || !file.WriteAll(pending_) || (sync && ::fdatasync(file.Get()) != 0)) {
    return false;
  }
  pending_.clear();
  struct stat status {};
  // Rotation is judged on the size after this write, so a file can pass kRotateSize by up to one
  // flush's worth of lines. A failed fstat skips rotation until a later flush.
  const bool full = ::fstat(file.Get(), &status) == 0 && status.st_size >= kRotateSize;
  // The descriptor is released before the rename; the next Flush creates a fresh file at path_
  // through O_CREAT.
  file.Close();
  if (full) {
    Rotate();
  }
  return true;
}

void TAlarmHistory::Rotate() {
  const std::string target = RotatedPath(path_, clock_());
  // Never over an existing file: two rotations in one second must not lose the first.
  if (::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
    // When the rename fails, for example because the target name already exists, nothing is
    // pruned. The current file keeps growing until a later flush tries again with a new stamp.
    RemoveOldRotatedFiles();
  }
}

void TAlarmHistory::RemoveOldRotatedFiles() const {
  // Rotated names sort by their time stamps.
  const std::filesystem::path current(path_);
  const std::string stem = current.stem().string() + "_";
  const size_t nameLength =
      stem.size() + std::string_view("YYMMDD_HHMMSS").size() + std::string_view(kExtension).size();
  std::vector<std::filesystem::path> rotated;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(current.parent_path(), error)) {
    const std::string name = entry.path().filename().string();
    if (name.size() == nameLength && name.starts_with(stem) && name.ends_with(kExtension)) {
      rotated.push_back(entry.path());
    }
  }
  // A negative KeptFiles counts as 0, which removes every rotated file.
  const auto kept = static_cast<size_t>(std::max(KeptFiles, 0));
  if (rotated.size() <= kept) {
    return;
  }
  // Paths share the directory and stem, so sorting orders them by stamp, oldest first. The loop
  // removes all but the last `kept`: with 12 files and 10 kept, indexes 0 and 1 go.
  std::sort(rotated.begin(), rotated.end());
  for (size_t i = 0; i + kept < rotated.size(); ++i) {
    std::filesystem::remove(rotated[i], error);
  }
}

}  // namespace korvane
