/*
 * Removes leftover temporary files beside a target. It lists the target's folder and matches each
 * entry's name against the target name plus a dot and six letters or digits. Errors are swallowed:
 * a folder that cannot be listed gives an empty loop, an entry that cannot be examined or removed
 * is skipped, and only successful removals are counted.
 */
#include "temporaryfiles.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string_view>

namespace korvane {
namespace {

// mkostemp's six characters.
constexpr size_t kSuffixLength = 6;

bool IsTemporaryName(std::string_view name, std::string_view target) {
  // For the target "rules.xml", the name "rules.xml.a1B2c3" has 9 + 1 + 6 = 16 bytes and matches.
  // "rules.xml.tmp" fails on its length.
  if (name.size() != target.size() + 1 + kSuffixLength || !name.starts_with(target) ||
      name[target.size()] != '.') {
    return false;
  }
  const std::string_view suffix = name.substr(target.size() + 1);
  return std::all_of(suffix.begin(), suffix.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

}  // namespace

int RemoveTemporaryFiles(const std::string& path) {
  const std::filesystem::path target(path);
  const std::string name = target.filename().string();
  const std::filesystem::path folder =
      target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  int removed = 0;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    std::error_code ignored;
    // The symlink test is needed because is_regular_file follows links and would accept a link
    // that points to a regular file.
    if (IsTemporaryName(entry.path().filename().string(), name) && entry.is_regular_file(ignored) &&
        !entry.is_symlink(ignored) && std::filesystem::remove(entry.path(), ignored)) {
      ++removed;
    }
  }
  return removed;
}

}  // namespace korvane
