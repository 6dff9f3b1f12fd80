/*
 * Passes the rule, both type codes and a fixed caption to TSMSAction.
 */
#include "localsmsaction.h"

#include "recordtypes.h"

namespace korvane {

TLocalSMSAction::TLocalSMSAction(TRule* rule)
    : TSMSAction(rule, atLocalSMS, rtLocalSMSAction, "Send SMS via local GSM modem processing...") {
}

}  // namespace korvane
