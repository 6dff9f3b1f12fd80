// The words a new process is started with: its argument and environment vectors as
// posix_spawn takes them. Any thread.
#pragma once

#include <string>
#include <vector>

namespace korvane {

// The caller's environment with `extra` ("NAME=value") added; an extra entry replaces one of
// the same name.
std::vector<std::string> MergedEnvironment(const std::vector<std::string>& extra);

// Pointers to the characters of each of `texts`, then a null pointer; valid while `texts`
// is neither changed nor destroyed.
std::vector<char*> PointersTo(std::vector<std::string>& texts);

}  // namespace korvane
