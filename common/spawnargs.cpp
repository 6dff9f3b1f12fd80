/*
 * Builds the vectors that posix_spawn takes. MergedEnvironment copies the process environment,
 * leaves out each entry whose name an extra entry also uses, and then appends all the extras.
 * PointersTo turns strings into a null-terminated char* array that borrows their storage.
 */
#include "spawnargs.h"

#include <string_view>

extern char** environ;

namespace korvane {
namespace {

// An entry without '=' makes find return npos, so its whole text is the name.
std::string_view NameOf(std::string_view entry) {
  return entry.substr(0, entry.find('='));
}

}  // namespace

std::vector<std::string> MergedEnvironment(const std::vector<std::string>& extra) {
  std::vector<std::string> merged;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view name = NameOf(*entry);
    bool replaced = false;
    for (const std::string& e : extra) {
      // Names are compared without the value: the extra "LANG=C" replaces an inherited
      // "LANG=de_DE.UTF-8".
      replaced = replaced || NameOf(e) == name;
    }
    if (!replaced) {
      merged.emplace_back(*entry);
    }
  }
  merged.insert(merged.end(), extra.begin(), extra.end());
  return merged;
}

std::vector<char*> PointersTo(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& t : texts) {
    pointers.push_back(t.data());
  }
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace korvane
