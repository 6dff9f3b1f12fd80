// SMS through the local SMS gateway application ("Send SMS (Local GSM Modem)").
#pragma once

#include "smsaction.h"

namespace korvane {

class TLocalSMSAction : public TSMSAction {
 public:
  explicit TLocalSMSAction(TRule* rule);

  // Hands the SMS to the gateway application (blocks for a bounded time).
  int SendSms(const std::string& number, const std::string& text) override;
};

}  // namespace korvane
