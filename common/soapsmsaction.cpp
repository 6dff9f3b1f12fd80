/*
 * Builds the SOAP SMS action: a TSMSAction with its own action kind, record type and progress
 * text.
 */
#include "soapsmsaction.h"

#include "recordtypes.h"

namespace korvane {

TSoapSMSAction::TSoapSMSAction(TRule* rule)
    : TSMSAction(rule, atSoapSMS, rtSoapSMSAction, "Send SMS via Tessaro GSM modem processing...") {
}

}  // namespace korvane
