#include "atomicfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <vector>

#include "filedescriptor.h"
#include "paths.h"

namespace korvane {

bool WriteFileAtomically(const std::string& path, std::string_view content) {
  // Only a regular file is replaced: a link would become a file of its own, and a folder,
  // pipe or device is never what a store means.
  struct stat target {};
  if (::lstat(path.c_str(), &target) == 0 && !S_ISREG(target.st_mode)) {
    errno = S_ISDIR(target.st_mode) ? EISDIR : EINVAL;
    return false;
  }
  std::string temporary = path + ".XXXXXX";
  std::vector<char> name(temporary.begin(), temporary.end());
  name.push_back('\0');
  TFileDescriptor file(::mkostemp(name.data(), O_CLOEXEC));
  if (!file.IsOpen()) {
    return false;
  }
  temporary.assign(name.data());

  struct stat existing {};
  if (::stat(path.c_str(), &existing) == 0) {
    // The file keeps its owner, so that a service running as root does not take over a file
    // that its own user or the password utility must write. Without the right to give files
    // away (not root) the new file belongs to the writer, as a new file would.
    if (existing.st_uid != ::geteuid() || existing.st_gid != ::getegid()) {
      [[maybe_unused]] const int ignored = ::fchown(file.Get(), existing.st_uid, existing.st_gid);
    }
    file.SetMode(existing.st_mode & 07777);
  } else if (struct stat folder{}; ::geteuid() == 0 &&
                                   ::stat(DirectoryOf(path).c_str(), &folder) == 0 &&
                                   folder.st_uid != 0) {
    // A new file that root writes into another user's folder (the password utility run as
    // root on the service's folder) belongs to the folder's owner, who must read it.
    [[maybe_unused]] const int ignored = ::fchown(file.Get(), folder.st_uid, folder.st_gid);
  }

  const bool written = file.WriteAll(content) && ::fsync(file.Get()) == 0;
  if (!file.Close() || !written || ::rename(temporary.c_str(), path.c_str()) != 0) {
    const int error = errno;  // why the write failed, for the caller's message
    ::unlink(temporary.c_str());
    errno = error;
    return false;
  }

  // Make the rename itself durable; a failure here does not undo the replacement.
  TFileDescriptor directory(::open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory.IsOpen()) {
    ::fsync(directory.Get());
  }
  return true;
}

bool ReadWholeFile(const std::string& path, std::string& content) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return false;
  }
  content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

}  // namespace korvane
