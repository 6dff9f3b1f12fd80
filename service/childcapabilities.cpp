/*
 * Drops the calling thread's ambient set through prctl and its inheritable set through raw capget
 * and capset. The permitted and effective sets are written back as they were read.
 */
#include "childcapabilities.h"

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace korvane {

bool ClearInheritedCapabilities(std::string& error) {
  // Kernels before 4.3 know no ambient set: nothing to clear there.
  if (::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0 && errno != EINVAL) {
    error = std::string("clearing the ambient capabilities failed: ") + std::strerror(errno);
    return false;
  }
  __user_cap_header_struct header{};
  header.version = _LINUX_CAPABILITY_VERSION_3;
  // Version 3 carries two 32-bit words per set, so capabilities above 31 are covered too.
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (::syscall(SYS_capget, &header, data) != 0) {
    error = std::string("reading the capabilities failed: ") + std::strerror(errno);
    return false;
  }
  bool inheritable = false;
  for (auto& set : data) {
    inheritable = inheritable || set.inheritable != 0;
    set.inheritable = 0;
  }
  // capset writes all three sets at once, so the permitted and effective values read above go back
  // unchanged. The call is skipped when no inheritable bit was set.
  if (inheritable && ::syscall(SYS_capset, &header, data) != 0) {
    error = std::string("clearing the inheritable capabilities failed: ") + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace korvane
