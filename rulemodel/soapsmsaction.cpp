#include "soapsmsaction.h"

#include <utility>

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
  auto slot = TakeRunSlot();
  if (slot == nullptr) {
    return -1;  // the engine's summary line tells why
  }
  const TGlobal& global = owner->Global();
  return ways->StartSoap(global.TsrSmsIP, global.TsrSmsPort, global.TsrSmsService, number, text,
                         owner->Poster(), std::move(slot))
             ? 0
             : -1;
}

}  // namespace korvane
