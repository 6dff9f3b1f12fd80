// The temporary files that WriteFileAtomically leaves beside its target when the writer is
// killed between creating one and renaming it over the target.
#pragma once

#include <string>

namespace korvane {

// Removes the regular files beside `path` named `path` + "." + six letters or digits, the
// names WriteFileAtomically gives its temporary files. Returns how many were removed. Call it
// only while no other writer of `path` can be under way.
int RemoveTemporaryFiles(const std::string& path);

}  // namespace korvane
