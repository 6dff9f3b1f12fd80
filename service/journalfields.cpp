/*
 * Classifies a service log line for the journal. A priority is chosen first from failure and
 * warning words. The kind is then chosen from the line's form, and the trap's device or the rule's
 * name is taken where that form carries one.
 */
#include "journalfields.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace korvane {
namespace {

// These are syslog priorities, where a lower number is more severe.
constexpr int kError = 3;
constexpr int kWarning = 4;
constexpr int kNotice = 5;
constexpr int kInfo = 6;

bool Contains(std::string_view text, std::string_view word) {
  return std::search(text.begin(), text.end(), word.begin(), word.end(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) ==
                  std::tolower(static_cast<unsigned char>(b));
         }) != text.end();
}

// The box's address in "... device: <name> (<address>, <MAC>) ..." or "... device: <address>".
std::string_view TrapDevice(std::string_view line) {
  // Without " (", this takes the text up to the next space, or to the end; with it, the text up to
  // the first comma or closing parenthesis.
  constexpr std::string_view kDevice = "device: ";
  const size_t at = line.find(kDevice);
  if (at == std::string_view::npos) {
    return {};
  }
  std::string_view rest = line.substr(at + kDevice.size());
  if (const size_t open = rest.find(" ("); open != std::string_view::npos) {
    rest = rest.substr(open + 2);
    return rest.substr(0, rest.find_first_of(",)"));
  }
  return rest.substr(0, rest.find(' '));
}

int PriorityOf(std::string_view line) {
  static constexpr std::array<std::string_view, 4> kFailures = {"failed", "error", "exception",
                                                                "not stored"};
  // Failure words are checked before warning words, so a line with both is an error. Every word
  // test ignores case except the leading "Warning".
  if (std::any_of(kFailures.begin(), kFailures.end(),
                  [&](std::string_view word) { return Contains(line, word); })) {
    return kError;
  }
  if (line.starts_with("Warning") || Contains(line, "dropped") || Contains(line, "refused")) {
    return kWarning;
  }
  return kInfo;
}

}  // namespace

TJournalFields JournalFieldsOf(std::string_view line,
                               const std::function<bool(std::string_view)>& isRuleName) {
  TJournalFields fields;
  fields.Priority = PriorityOf(line);
  // Trap lines are recognised anywhere in the line and are tested before the prefixes, so the
  // order of these branches decides a line that fits two forms.
  if (line.find("TRAP received: ") != std::string_view::npos) {
    fields.Kind = "trap";
    fields.Device = TrapDevice(line);
  } else if (line.starts_with("Alarms: ")) {
    fields.Kind = "alarm";
    // Taking the minimum lifts an info line to notice, while error and warning lines keep their
    // more severe number.
    fields.Priority = std::min(fields.Priority, kNotice);
  } else if (line.starts_with("Control Server: ")) {
    fields.Kind = "control";
  } else if (const size_t colon = line.find(": ");
             colon != std::string_view::npos && isRuleName(line.substr(0, colon))) {
    // What a rule did is what an operator looks for first.
    fields.Kind = "rule";
    // Only the text before the first ": " is tried as a rule name.
    fields.Rule = line.substr(0, colon);
    fields.Priority = std::min(fields.Priority, kNotice);
  } else {
    fields.Kind = "service";
  }
  return fields;
}

}  // namespace korvane
