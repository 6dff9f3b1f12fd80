/*
 * Turns one SMS into its spool line: the number, a tab, then the text escaped so that, for
 * example, "a", LF, "b" becomes a\nb on one line.
 */
#include "smsgwspool.h"

namespace korvane {

std::string SpoolLine(const TGatewaySms& sms) {
  std::string line = sms.Number + "\t";
  for (const char c : sms.Text) {
    switch (c) {
      case '\\':
        line += "\\\\";
        break;
      case '\r':
        line += "\\r";
        break;
      case '\n':
        line += "\\n";
        break;
      case '\t':
        line += "\\t";
        break;
      default:
        line.push_back(c);
    }
  }
  line.push_back('\n');
  return line;
}

}  // namespace korvane
