/*
 * Sends an SMS through the local gateway client, copies each line of the client's report into the
 * rule log, and remembers an unreachable gateway for the rest of one firing.
 */
#include "localsmsaction.h"

#include "global.h"
#include "recordtypes.h"
#include "ruleowner.h"
#include "smsways.h"

namespace korvane {

TLocalSMSAction::TLocalSMSAction(TRule* rule)
    : TSMSAction(rule, atLocalSMS, rtLocalSMSAction, "Send SMS via local GSM modem processing...") {
}

int TLocalSMSAction::Act(TRuleData& event) {
  // Cleared at the start of every firing, so an unreachable gateway only cuts short the numbers of
  // that same firing.
  gatewayUnreachable_ = false;
  return TSMSAction::Act(event);
}

int TLocalSMSAction::SendSms(const std::string& number, const std::string& text) {
  TRuleOwner* owner = Owner();
  TSmsWays* ways = owner != nullptr ? owner->SmsWays() : nullptr;
  if (ways == nullptr || gatewayUnreachable_) {
    return -1;
  }
  const TGlobal& global = owner->Global();
  std::string report;
  const int result = ways->SendLocal(global.LocalSmsIP, global.LocalSmsPort, number, text, report);
  // Splits the report at CR or LF; the empty piece between a CR and its LF is skipped by the
  // length check.
  for (size_t start = 0; start < report.size();) {
    size_t end = report.find_first_of("\r\n", start);
    if (end == std::string::npos) {
      end = report.size();
    }
    if (end > start) {
      LogLine(report.substr(start, end - start));
    }
    start = end + 1;
  }
  gatewayUnreachable_ = result == TSmsWays::kUnreachable;
  if (result == 0) {
    LogLine("SMS message was forwarded to 'Velmar SMS Send' application to send");
  }
  return result;
}

}  // namespace korvane
