#include "soapsmsaction.h"

#include "global.h"
#include "recordtypes.h"
#include "ruleowner.h"
#include "smsways.h"

namespace korvane {

TSoapSMSAction::TSoapSMSAction(TRule* rule)
    : TSMSAction(rule, atSoapSMS, rtSoapSMSAction, "Send SMS via Tessaro GSM modem processing...") {
}

int TSoapSMSAction::SendSms(const std::string& number, const std::string& text) {
  TRuleOwner* owner = Owner();
  TSmsWays* ways = owner != nullptr ? owner->SmsWays() : nullptr;
  if (ways == nullptr) {
    return -1;
  }
  const TGlobal& global = owner->Global();
  return ways->StartSoap(global.TsrSmsIP, global.TsrSmsPort, global.TsrSmsService, number, text,
                         owner->Poster())
             ? 0
             : -1;
}

}  // namespace korvane
