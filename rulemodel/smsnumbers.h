// The part of both SMS actions that walks their three numbers.
#pragma once

#include <functional>
#include <string>

namespace korvane {

class TSMSAction;

enum class TSmsNumbersResult { NoNumber, AllSent, SomeFailed };

// Sends `text` to the first, second and third number of `action` in that order through
// `sendSms` (number as stored, text; 0 or -1), skipping numbers that are empty after
// removing surrounding blanks. Each failure is logged through `log` as "Sending SMS to number
// <number> failed" and the remaining numbers are still tried; when no number was used, "No
// targed number is set" is logged. Runs on the caller's thread.
TSmsNumbersResult SendToNumbers(
    const TSMSAction& action, const std::string& text,
    const std::function<int(const std::string& number, const std::string& text)>& sendSms,
    const std::function<void(const std::string& line)>& log);

}  // namespace korvane
