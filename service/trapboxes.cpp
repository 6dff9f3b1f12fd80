/*
 * Reads and writes the map of trap boxes as a TrapBoxes XML document with one Box element per
 * address. Load replaces the map from the file and reports problems as text instead of failing.
 * Save writes the whole map atomically. Find, Add and Remove change only memory, so a caller must
 * Save to persist them.
 */
#include "trapboxes.h"

#include <filesystem>
#include <sstream>

#include <pugixml.hpp>

#include "atomicfile.h"

namespace korvane {
namespace {

constexpr char kRoot[] = "TrapBoxes";
constexpr char kBox[] = "Box";

}  // namespace

std::string TTrapBoxes::Load() {
  // The map is cleared first, so a missing or unreadable file leaves no boxes.
  boxes_.clear();
  if (!std::filesystem::exists(path_)) {
    return {};
  }
  pugi::xml_document document;
  const pugi::xml_parse_result parsed = document.load_file(path_.c_str());
  const pugi::xml_node root = document.child(kRoot);
  if (!parsed || !root) {
    std::error_code error;
    std::filesystem::copy_file(path_, path_ + ".damaged",
                               std::filesystem::copy_options::overwrite_existing, error);
    // ".damaged" is named only when the copy succeeded; the original file is left in place.
    return "File " + path_ + " could not be read" +
           (error ? "" : ", kept as " + path_ + ".damaged");
  }
  size_t skipped = 0;
  for (const pugi::xml_node element : root.children(kBox)) {
    TTrapBox box;
    // A box that fails to load, or repeats an address already read, is skipped; the first box with
    // an address wins.
    if (box.LoadXml(element) < 0 || boxes_.contains(box.Address)) {
      ++skipped;
      continue;
    }
    boxes_.emplace(box.Address, std::move(box));
  }
  return skipped == 0 ? std::string()
                      : std::to_string(skipped) + " boxes of " + path_ + " could not be read";
}

bool TTrapBoxes::Save() const {
  pugi::xml_document document;
  pugi::xml_node root = document.append_child(kRoot);
  for (const auto& [address, box] : boxes_) {
    box.StoreXml(root, kBox);
  }
  std::ostringstream text;
  // Raw format writes no indentation or line breaks.
  document.save(text, "", pugi::format_raw);
  return WriteFileAtomically(path_, text.str());
}

TTrapBox* TTrapBoxes::Find(const std::string& address) {
  const auto found = boxes_.find(address);
  return found != boxes_.end() ? &found->second : nullptr;
}

TTrapBox& TTrapBoxes::Add(const std::string& address, double now) {
  // try_emplace leaves an existing box untouched, so a second Add keeps its first FirstHeard.
  auto [at, added] = boxes_.try_emplace(address);
  if (added) {
    at->second.Address = address;
    at->second.FirstHeard = now;
  }
  return at->second;
}

void TTrapBoxes::Remove(const std::string& address) {
  boxes_.erase(address);
}

}  // namespace korvane
