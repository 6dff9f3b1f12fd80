/*
 * Adds only its action type and record tag to the base action.
 */
#include "noneaction.h"

#include "recordtypes.h"

namespace korvane {

TNoneAction::TNoneAction(TRule* rule) : TCustAction(rule, atNone, rtNoneAction) {}

}  // namespace korvane
