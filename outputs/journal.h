// Log lines to the systemd journal with structured fields, beside the log file, when the
// service runs under systemd. The fields say what a line is about, so that
// `journalctl -u Korvane2_Service KORVANE_RULE=Serverroom` finds one rule's lines.
#pragma once

#include <string>

namespace korvane {

struct TJournalFields {
  std::string Rule;    // KORVANE_RULE: the rule's name, for a rule's lines
  std::string Device;  // KORVANE_DEVICE: the box's address, when the line is about one
  std::string Kind;    // KORVANE_KIND: "rule", "trap", "alarm", "control", "service"
  int Priority = 6;    // syslog priority: 3 error, 4 warning, 5 notice, 6 info
};

class TJournal {
 public:
  // Whether this process runs as a systemd service (INVOCATION_ID set by the manager).
  static bool UnderSystemd();

  // Sends one entry; false when the journal did not take it (no journal running).
  static bool Send(const std::string& text, const TJournalFields& fields);
};

}  // namespace korvane
