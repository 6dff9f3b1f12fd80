// SMS through the GSM modem of a Tessaro device and its SOAP service
// ("Send SMS (Remote SMS GW)").
#pragma once

#include "smsaction.h"

namespace korvane {

class TSoapSMSAction : public TSMSAction {
 public:
  explicit TSoapSMSAction(TRule* rule);

  // Starts a worker for the SMS and returns at once; its outcome reaches only the log. Fails
  // without a worker when the rule already has as many running as the service allows.
  int SendSms(const std::string& number, const std::string& text) override;
};

}  // namespace korvane
