/*
 * A program action built with the atRun and rtRunAction codes.
 */
#include "runaction.h"

#include "recordtypes.h"

namespace korvane {

TRunAction::TRunAction(TRule* rule) : TProgramAction(rule, atRun, rtRunAction) {}

}  // namespace korvane
