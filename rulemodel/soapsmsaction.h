// SMS through the GSM modem of a Tessaro device and its SOAP service
// ("Send SMS (Remote SMS GW)").
#pragma once

#include <memory>

#include "smsaction.h"

namespace korvane {

class TSoapSMSAction : public TSMSAction {
 public:
  explicit TSoapSMSAction(TRule* rule);

  // Starts a worker for the SMS and returns at once; its outcome reaches the log, and a test's
  // answer. Fails without a worker when the rule already has as many running as the
  // service allows.
  int SendSms(const std::string& number, const std::string& text) override;

  // The answer to a test that sends by workers: once every worker of the test has reported.
  class TTestTally;

 protected:
  void BeginSending(const TRuleData& event) override;
  void EndSending(const TRuleData& event, int result) override;

 private:
  std::shared_ptr<TTestTally> tally_;  // while a test sends
};

}  // namespace korvane
