// The programs the service starts (Run actions, the mail program, the shutdown helper) must
// not inherit the capabilities the service was given for its own work (binding the trap
// port 162, the ping's raw socket). Capabilities pass to a child only through the ambient
// and inheritable sets; clearing both leaves the service its permitted and effective ones.
#pragma once

#include <string>

namespace korvane {

// Clears the calling thread's ambient and inheritable capability sets. Threads started
// afterwards inherit the cleared sets: call it before any other thread starts. False with
// `error` set when the kernel refuses.
bool ClearInheritedCapabilities(std::string& error);

}  // namespace korvane
