// File names that the programs derive from their own executable.
#pragma once

#include <string>

namespace korvane {

// Full path of the running executable ("" when the platform cannot tell).
std::string ExecutablePath();

// The folder that stands for "beside the executable" for the service's own files (settings,
// rules, key, log, the e-mail job's files): $KORVANE_HOME when it is set and not empty, else
// the folder of `executablePath`. An installed service keeps its programs read-only in one
// folder and its state in another.
std::string HomeFolder(const std::string& executablePath);

// Folder part of `path`, without a trailing separator ("." for a bare file name).
std::string DirectoryOf(const std::string& path);

// `path` with the extension of its last component replaced by `extension` (which includes
// its dot); a name without extension gets `extension` appended.
std::string ChangeFileExt(const std::string& path, const std::string& extension);

}  // namespace korvane
