/*
 * Loads and saves the alarm table and the mutes as two separate XML files, each under its own root
 * element. Load reads each file through ReadRoot, which returns a null node for a missing file.
 * For a file that fails to parse or lacks the expected root, ReadRoot copies it aside and appends
 * a note to `problems`, and the table's count of skipped alarms is added to the same text. Saving
 * serializes the whole document unformatted and hands the text to WriteFileAtomically.
 */
#include "alarmstore.h"

#include <filesystem>
#include <sstream>

#include <pugixml.hpp>

#include "alarmtable.h"
#include "atomicfile.h"
#include "mutekeeper.h"

namespace korvane {
namespace {

constexpr char kTableRoot[] = "Alarms";
constexpr char kMutesRoot[] = "Mutes";

// The root element of the XML file at `path`: null when the file is missing or does not
// read (then `problems` tells and the file is kept aside).
pugi::xml_node ReadRoot(const std::string& path, const char* root, pugi::xml_document& document,
                        std::string& problems) {
  if (!std::filesystem::exists(path)) {
    return {};
  }
  const pugi::xml_parse_result parsed = document.load_file(path.c_str());
  // A file that parses but has another root element counts as damaged, the same as one that does
  // not parse.
  const pugi::xml_node element = document.child(root);
  if (parsed && element) {
    return element;
  }
  std::error_code error;
  // overwrite_existing lets a later damaged file replace an earlier .damaged copy.
  std::filesystem::copy_file(path, path + ".damaged",
                             std::filesystem::copy_options::overwrite_existing, error);
  // The note names the copy only when copy_file reported no error.
  problems += "File " + path + " could not be read" +
              (error ? "" : ", kept as " + path + ".damaged") + "; ";
  return {};
}

bool Save(const std::string& path, const pugi::xml_document& document) {
  std::ostringstream text;
  // format_raw writes the document without indentation or line breaks.
  document.save(text, "", pugi::format_raw);
  return WriteFileAtomically(path, text.str());
}

}  // namespace

TAlarmStore::TAlarmStore(std::string tablePath, std::string mutesPath)
    : tablePath_(std::move(tablePath)), mutesPath_(std::move(mutesPath)) {}

void TAlarmStore::Load(TAlarmTable& table, TMuteKeeper& mutes, std::string& problems) const {
  pugi::xml_document tableDocument;
  if (const pugi::xml_node root = ReadRoot(tablePath_, kTableRoot, tableDocument, problems)) {
    if (const size_t skipped = table.Load(root); skipped > 0) {
      problems += std::to_string(skipped) + " alarms of " + tablePath_ + " could not be read; ";
    }
  }
  pugi::xml_document mutesDocument;
  if (const pugi::xml_node root = ReadRoot(mutesPath_, kMutesRoot, mutesDocument, problems)) {
    // Any result of mutes.Load is not used here, so for the mutes only an unreadable file shows up
    // in `problems`.
    mutes.Load(root);
  }
}

bool TAlarmStore::SaveTable(const TAlarmTable& table) const {
  pugi::xml_document document;
  table.Store(document.append_child(kTableRoot));
  return Save(tablePath_, document);
}

bool TAlarmStore::SaveMutes(const TMuteKeeper& mutes) const {
  pugi::xml_document document;
  mutes.Store(document.append_child(kMutesRoot));
  return Save(mutesPath_, document);
}

}  // namespace korvane
