#include "inifile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <optional>

#include "atomicfile.h"
#include "hextext.h"
#include "inidocument.h"
#include "paths.h"
#include "temporaryfiles.h"

namespace korvane {
namespace {

// Holds an exclusive flock on a folder while alive. The file itself cannot carry the lock:
// each write renames a new file over it. A folder that cannot be opened is not locked;
// the write into it fails anyway.
class FolderLock {
 public:
  explicit FolderLock(const std::string& folder)
      : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fd_ >= 0) {
      while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
    }
  }
  ~FolderLock() {
    if (fd_ >= 0) {
      ::close(fd_);  // releases the lock
    }
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  int fd_;
};

TIniDocument Load(const std::string& path) {
  std::string text;
  if (!ReadWholeFile(path, text)) {
    text.clear();
  }
  return TIniDocument(text);
}

// The document a write starts from: nullopt when something is at `path` but cannot be
// read, because replacing it would lose every key it holds.
std::optional<TIniDocument> LoadForWrite(const std::string& path) {
  std::string text;
  if (!ReadWholeFile(path, text)) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) == 0) {
      return std::nullopt;
    }
    text.clear();
  }
  return TIniDocument(text);
}

}  // namespace

TIniFile::TIniFile(std::string path) : path_(std::move(path)) {}

std::string TIniFile::ReadString(std::string_view section, std::string_view key,
                                 std::string_view defaultValue) const {
  auto value = Load(path_).Find(section, key);
  return value ? std::move(*value) : std::string(defaultValue);
}

int TIniFile::ReadInteger(std::string_view section, std::string_view key, int defaultValue) const {
  const auto text = Load(path_).Find(section, key);
  if (!text || text->empty()) {
    return defaultValue;
  }
  std::string_view digits = *text;
  if (digits.front() == '+') {
    digits.remove_prefix(1);
  }
  int value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) {
    return defaultValue;
  }
  return value;
}

std::vector<uint8_t> TIniFile::ReadBinary(std::string_view section, std::string_view key) const {
  return LeadingHexBytes(ReadString(section, key, ""));
}

bool TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  const std::pair<std::string, std::string> one(key, value);
  return WriteStrings(section, {&one, 1});
}

bool TIniFile::WriteStrings(std::string_view section,
                            std::span<const std::pair<std::string, std::string>> values) {
  const FolderLock lock(DirectoryOf(path_));
  // Re-read under the lock so that keys other writers stored meanwhile are kept.
  std::optional<TIniDocument> document = LoadForWrite(path_);
  if (!document) {
    return false;
  }
  for (const auto& [key, value] : values) {
    if (!document->Set(section, key, value)) {
      return false;
    }
  }
  return WriteFileAtomically(path_, document->Text());
}

int TIniFile::RemoveStaleTemporaries() {
  const FolderLock lock(DirectoryOf(path_));
  return RemoveTemporaryFiles(path_);
}

bool TIniFile::WriteInteger(std::string_view section, std::string_view key, int value) {
  return WriteString(section, key, std::to_string(value));
}

bool TIniFile::WriteBinary(std::string_view section, std::string_view key,
                           std::span<const uint8_t> value) {
  return WriteString(section, key, HexText(value, THexLetters::Upper));
}

}  // namespace korvane
