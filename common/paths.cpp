/*
 * Derives the service's file locations from its executable path and the KORVANE_HOME override.
 * ExecutablePath reads the /proc link, HomeFolder chooses between the override and DirectoryOf of
 * that path, and ChangeFileExt turns one base name into sibling files.
 */
#include "paths.h"

#include <unistd.h>

#include <array>
#include <cstdlib>

namespace korvane {

std::string ExecutablePath() {
  std::array<char, 4096> buffer{};
  // readlink writes no terminating NUL, so one byte is held back and the string is built from the
  // n bytes it reports.
  const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (n <= 0) {
    return {};
  }
  return std::string(buffer.data(), static_cast<size_t>(n));
}

std::string HomeFolder(const std::string& executablePath) {
  const char* home = std::getenv("KORVANE_HOME");
  if (home != nullptr && *home != '\0') {
    std::string folder = home;
    // Trailing slashes are trimmed but a lone "/" is kept, e.g. "/srv/k//" gives "/srv/k".
    while (folder.size() > 1 && folder.back() == '/') {
      folder.pop_back();
    }
    return folder;
  }
  return DirectoryOf(executablePath);
}

std::string DirectoryOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) {
    return ".";
  }
  // Examples: "/usr/bin/k" gives "/usr/bin", "/k" gives "/", and "k" gives ".".
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string ChangeFileExt(const std::string& path, const std::string& extension) {
  const auto slash = path.find_last_of('/');
  const auto dot = path.find_last_of('.');
  // The dot counts only when it is inside the last component and not its first character. So
  // "a/x.conf" gives "a/x" plus the extension, "a/.hidden" keeps its name, and "a.b/c" gets the
  // extension appended.
  const bool hasExtension =
      dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
  return (hasExtension ? path.substr(0, dot) : path) + extension;
}

}  // namespace korvane
