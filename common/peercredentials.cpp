/*
 * Asks the kernel who holds the other end of a connected local socket and packs the answer into a
 * TPeerCredentials. PeerCredentials fills the record; InGroup and IsServiceAt read it, and
 * UserText turns uids into the text IsServiceAt puts in `why`.
 */
#include "peercredentials.h"

#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>

#include "paths.h"

namespace korvane {

bool TPeerCredentials::InGroup(gid_t group) const {
  // The primary group counts as well as the supplementary list. The list is empty when the kernel
  // gave no groups.
  return Gid == group || std::find(Groups.begin(), Groups.end(), group) != Groups.end();
}

std::optional<TPeerCredentials> PeerCredentials(int fd) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  // A short reply is refused as well as a failed call, so no field is ever read from a partly
  // filled ucred.
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
      length != sizeof credentials) {
    return std::nullopt;
  }
  TPeerCredentials peer;
  peer.Uid = credentials.uid;
  peer.Gid = credentials.gid;
  peer.Pid = credentials.pid;
  // The groups of the process as it connected, not as /etc/group says now.
  std::array<gid_t, 1024> groups{};
  socklen_t groupBytes = sizeof groups;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &groupBytes) == 0) {
    // On success groupBytes holds the bytes the kernel wrote, so dividing by sizeof(gid_t) gives
    // the group count. When the call fails, Groups stays empty.
    peer.Groups.assign(groups.begin(), groups.begin() + groupBytes / sizeof(gid_t));
  }
  return peer;
}

bool IsServiceAt(const std::string& socketPath, const TPeerCredentials& peer, std::string& why) {
  struct stat folder {};
  if (::stat(DirectoryOf(socketPath).c_str(), &folder) != 0) {
    why = "its folder cannot be examined";
    return false;
  }
  // Uid 0 passes whoever owns the folder.
  if (peer.Uid == folder.st_uid || peer.Uid == 0) {
    return true;
  }
  why = "it is held by " + UserText(peer.Uid) + ", not by " + UserText(folder.st_uid);
  return false;
}

std::string UserText(uid_t uid) {
  std::array<char, 4096> buffer{};
  passwd entry{};
  passwd* found = nullptr;
  // The name comes from the caller's buffer through `found`. When the lookup fails or finds no
  // entry, only the number is given, for example "uid 1234".
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
    return std::string(found->pw_name) + " (uid " + std::to_string(uid) + ")";
  }
  return "uid " + std::to_string(uid);
}

}  // namespace korvane
