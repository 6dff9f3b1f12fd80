/*
 * The constructor only passes the GUI-run action type and its record type to TProgramAction.
 */
#include "guirunaction.h"

#include "recordtypes.h"

namespace korvane {

TGuiRunAction::TGuiRunAction(TRule* rule) : TProgramAction(rule, atGuiRun, rtGuiRunAction) {}

}  // namespace korvane
