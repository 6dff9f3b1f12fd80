// What a line of the service's log is about, for the journal's structured fields. The lines
// keep the texts operators know from the log file, so their form tells what they are about:
// "<rule name>: ..." is a rule's, "SENSOR TRAP received: device: <name> (<address>, ..." a
// trap's, "Alarms: ..." the alarm table's, "Control Server: ..." the control channel's.
#pragma once

#include <functional>
#include <string_view>

#include "journal.h"

namespace korvane {

// `isRuleName` tells whether a text is the name of a rule the engine holds.
TJournalFields JournalFieldsOf(std::string_view line,
                               const std::function<bool(std::string_view)>& isRuleName);

}  // namespace korvane
