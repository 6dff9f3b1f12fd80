// SMS through the local SMS gateway application ("Send SMS (Local GSM Modem)").
#pragma once

#include "smsaction.h"

namespace korvane {

class TLocalSMSAction : public TSMSAction {
 public:
  explicit TLocalSMSAction(TRule* rule);

  // Hands the SMS to the gateway application (blocks for a bounded time) and logs what the
  // gateway client reports. After a connect time-out the rest of the firing fails at once.
  int SendSms(const std::string& number, const std::string& text) override;

 protected:
  int Act(TRuleData& event) override;

 private:
  bool gatewayUnreachable_ = false;
};

}  // namespace korvane
