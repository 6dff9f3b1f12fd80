// SMS through the GSM modem of a Tessaro device and its SOAP service
// ("Send SMS (Remote SMS GW)").
#pragma once

#include "smsaction.h"

namespace korvane {

class TSoapSMSAction : public TSMSAction {
 public:
  explicit TSoapSMSAction(TRule* rule);
};

}  // namespace korvane
