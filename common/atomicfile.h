// Replacing a whole file so that readers see either the old or the new content.
#pragma once

#include <string>
#include <string_view>

namespace korvane {

// Writes `content` to a temporary file beside `path`, flushes it to disk and renames it over
// `path`. An existing file keeps its permission bits and, where the writer may give files away,
// its owner and group; a new one is created with mode 0600 and, when root writes it into a
// folder of another user, belongs to that folder's owner and group.
// Returns false (and leaves the old file untouched) on any failure, with errno saying why; a
// `path` that exists but is not a regular file (a link, a folder) is refused.
bool WriteFileAtomically(const std::string& path, std::string_view content);

// Reads a whole file. Returns false when it cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::string& content);

}  // namespace korvane
