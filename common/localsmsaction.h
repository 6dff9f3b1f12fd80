// SMS through the local SMS gateway application ("Send SMS (Local GSM Modem)").
#pragma once

#include "smsaction.h"

namespace korvane {

class TLocalSMSAction : public TSMSAction {
 public:
  explicit TLocalSMSAction(TRule* rule);
};

}  // namespace korvane
