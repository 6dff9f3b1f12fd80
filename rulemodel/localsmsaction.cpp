#include "localsmsaction.h"

#include "global.h"
#include "recordtypes.h"
#include "ruleowner.h"
#include "smsways.h"

namespace korvane {

TLocalSMSAction::TLocalSMSAction(TRule* rule)
    : TSMSAction(rule, atLocalSMS, rtLocalSMSAction, "Send SMS via local GSM modem processing...") {
}

int TLocalSMSAction::SendSms(const std::string& number, const std::string& text) {
  TRuleOwner* owner = Owner();
  TSmsWays* ways = owner != nullptr ? owner->SmsWays() : nullptr;
  if (ways == nullptr) {
    return -1;
  }
  const TGlobal& global = owner->Global();
  const int result = ways->SendLocal(global.LocalSmsIP, global.LocalSmsPort, number, text);
  if (result == 0) {
    LogLine("SMS message was forwarded to 'Velmar SMS Send' application to send");
  }
  return result;
}

}  // namespace korvane
