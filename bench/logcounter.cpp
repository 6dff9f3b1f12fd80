#include "logcounter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

namespace korvane::bench {

long LogCounter::Count() {
  for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(prefix_, 0) != 0 || entry.path().extension() != ".log") {
      continue;
    }
    // The inode of the file actually read: the name may pass to a new file (a rotation)
    // between a look-up by name and the read, and a rotated file must not be read twice.
    const int fd = ::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC);
    struct stat status {};
    if (fd < 0 || ::fstat(fd, &status) != 0) {
      if (fd >= 0) {
        ::close(fd);
      }
      continue;
    }
    uint64_t& done = offsets_[status.st_ino];
    std::string text(static_cast<size_t>(std::max<off_t>(status.st_size, 0)) -
                         std::min<uint64_t>(done, static_cast<uint64_t>(status.st_size)),
                     '\0');
    const ssize_t got = ::pread(fd, text.data(), text.size(), static_cast<off_t>(done));
    ::close(fd);
    text.resize(got > 0 ? static_cast<size_t>(got) : 0);
    const size_t complete = text.rfind('\n');
    if (complete == std::string::npos) {
      continue;
    }
    for (size_t at = text.find(needle_); at != std::string::npos && at < complete;
         at = text.find(needle_, at + needle_.size())) {
      ++count_;
    }
    done += complete + 1;
  }
  return count_ - base_;
}

void LogCounter::Reset() {
  Count();
  base_ = count_;
}

}  // namespace korvane::bench
