// The line that the SMS gateway stand-in writes for each received SMS.
#pragma once

#include <string>

#include "gatewaymessage.h"

namespace korvane {

// "<number> TAB <text>" and a line feed; in the text a backslash, CR, LF and TAB are written
// as \\, \r, \n and \t, so every SMS is exactly one line.
std::string SpoolLine(const TGatewaySms& sms);

}  // namespace korvane
