/*
 * Sends one text to each of an SMS action's three numbers in order, skipping any number made of
 * blanks only. It reports one of three outcomes: no number tried, some failed, or all sent. A
 * failure is logged, and the loop goes on to the next number.
 */
#include "smsnumbers.h"

#include "smsaction.h"

namespace korvane {
namespace {

// Blanks in the sense of the number fields: every control character and the space.
bool IsBlankOnly(const std::string& text) {
  for (const char c : text) {
    // Bytes of 0x80 and up count as not blank, so a number holding any UTF-8 character is used.
    if (static_cast<unsigned char>(c) > ' ') {
      return false;
    }
  }
  return true;
}

}  // namespace

TSmsNumbersResult SendToNumbers(
    const TSMSAction& action, const std::string& text,
    const std::function<int(const std::string& number, const std::string& text)>& sendSms,
    const std::function<void(const std::string& line)>& log) {
  bool used = false;
  bool failed = false;
  for (const std::string* number : {&action.Number1, &action.Number2, &action.Number3}) {
    if (IsBlankOnly(*number)) {
      continue;
    }
    used = true;
    if (sendSms(*number, text) != 0) {
      log("Sending SMS to number " + *number + " failed");
      failed = true;
    }
  }
  // Each number was blank, so nothing was sent.
  if (!used) {
    log("No targed number is set");
    return TSmsNumbersResult::NoNumber;
  }
  return failed ? TSmsNumbersResult::SomeFailed : TSmsNumbersResult::AllSent;
}

}  // namespace korvane
