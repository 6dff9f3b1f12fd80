// A local user made for one test and removed after it, for what another user of the machine
// may do: its connections carry its identity (the kernel reports the effective user and
// groups of the process that connects). Needs root; Made() is false elsewhere.
#pragma once

#include <grp.h>
#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace korvane::testing {

class TestUser {
 public:
  // Adds a user without a home or shell; with `group`, also that group (made when missing,
  // removed again if made here) as one of its supplementary groups.
  explicit TestUser(const std::string& group = {}) {
    static int made = 0;
    name_ = "kvu" + std::to_string(::getpid()) + "x" + std::to_string(made++);
    if (::geteuid() != 0 ||
        !Run("useradd --system --no-create-home --shell /usr/sbin/nologin " + name_)) {
      return;
    }
    if (!group.empty()) {
      group_ = group;
      madeGroup_ = ::getgrnam(group.c_str()) == nullptr && Run("groupadd --system " + group);
      if (!Run("usermod -a -G " + group + " " + name_)) {
        return;
      }
    }
    const passwd* entry = ::getpwnam(name_.c_str());
    if (entry != nullptr) {
      uid_ = entry->pw_uid;
      gid_ = entry->pw_gid;
      made_ = true;
    }
  }
  ~TestUser() {
    if (::getpwnam(name_.c_str()) != nullptr) {
      Run("userdel " + name_);
    }
    if (madeGroup_) {
      Run("groupdel " + group_);
    }
  }
  TestUser(const TestUser&) = delete;
  TestUser& operator=(const TestUser&) = delete;

  bool Made() const { return made_; }
  uid_t Uid() const { return uid_; }
  gid_t Gid() const { return gid_; }
  const std::string& Name() const { return name_; }

  // Runs `action` as this user (effective user, group and supplementary groups), then goes
  // back to root. Every thread of the process changes with it.
  template <typename F>
  auto As(F action) {
    std::vector<gid_t> groups = {gid_};
    if (!group_.empty()) {
      if (const group* entry = ::getgrnam(group_.c_str())) {
        groups.push_back(entry->gr_gid);
      }
    }
    struct Restore {
      std::vector<gid_t> Groups = std::vector<gid_t>(static_cast<size_t>(::getgroups(0, nullptr)));
      Restore() { ::getgroups(static_cast<int>(Groups.size()), Groups.data()); }
      ~Restore() {
        if (::seteuid(0) != 0 || ::setegid(0) != 0 ||
            ::setgroups(Groups.size(), Groups.data()) != 0) {
          std::abort();
        }
      }
    } restore;
    if (::setgroups(groups.size(), groups.data()) != 0 || ::setegid(gid_) != 0 ||
        ::seteuid(uid_) != 0) {
      std::abort();  // a test must never go on as the wrong user
    }
    return action();
  }

 private:
  static bool Run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
  }

  std::string name_;
  std::string group_;
  bool madeGroup_ = false;
  bool made_ = false;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
};

}  // namespace korvane::testing
