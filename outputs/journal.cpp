/*
 * Writes log lines into the systemd journal as structured entries through sd_journal_sendv, and
 * tells from the manager's environment whether the process runs under systemd.
 */
#include "journal.h"

#include <systemd/sd-journal.h>

#include <cstdlib>

namespace korvane {

bool TJournal::UnderSystemd() {
  const char* invocation = std::getenv("INVOCATION_ID");
  return invocation != nullptr && *invocation != '\0';
}

bool TJournal::Send(const std::string& text, const TJournalFields& fields) {
  // Empty fields are left out rather than sent empty.
  const auto field = [](const char* name, const std::string& value) {
    return value.empty() ? std::string() : std::string(name) + "=" + value;
  };
  const std::string rule = field("KORVANE_RULE", fields.Rule);
  const std::string device = field("KORVANE_DEVICE", fields.Device);
  const std::string kind = field("KORVANE_KIND", fields.Kind);
  const std::string message = "MESSAGE=" + text;
  const std::string priority = "PRIORITY=" + std::to_string(fields.Priority);
  // MESSAGE and PRIORITY are always sent, and the three optional fields only when set. The local
  // strings live until sd_journal_sendv returns.
  iovec entries[5];
  int count = 0;
  for (const std::string* part : {&message, &priority, &rule, &device, &kind}) {
    if (!part->empty()) {
      entries[count++] = iovec{const_cast<char*>(part->data()), part->size()};
    }
  }
  // sd_journal_sendv returns a negative errno on failure.
  return sd_journal_sendv(entries, count) >= 0;
}

}  // namespace korvane
