// Lock object of the library's lock operations (LockInit, LockEnter, LockLeave).
#pragma once

#include <mutex>

namespace velmarapi {

// Recursive, so a thread that holds it may enter again. Not copyable.
class TLock {
 public:
  void Enter() { mutex_.lock(); }
  void Leave() { mutex_.unlock(); }

 private:
  std::recursive_mutex mutex_;
};

}  // namespace velmarapi
