/*
 * Builds a shutdown action: a TCustAction with the shutdown action kind and record type.
 */
#include "shutdownaction.h"

#include "recordtypes.h"

namespace korvane {

TShutdownAction::TShutdownAction(TRule* rule) : TCustAction(rule, atShutdown, rtShutdownAction) {}

}  // namespace korvane
