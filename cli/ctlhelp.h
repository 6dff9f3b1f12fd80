// korvanectl's help texts. Pure; any thread.
#pragma once

#include <string>

namespace korvane {

// The overview (empty `command`) or one command's help; empty for an unknown command.
std::string HelpText(const std::string& command);

}  // namespace korvane
