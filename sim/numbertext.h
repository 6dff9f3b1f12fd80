// Numbers in the simulator's configuration, control commands and device documents.
#pragma once

#include <string>

namespace korvane::sim {

// True when the whole of `text` is one number as std::stoi or std::stod reads it (leading
// blanks and a sign allowed); `value` is then that number. Trailing characters or an
// out-of-range number give false.
bool WholeInt(const std::string& text, int& value);
bool WholeDouble(const std::string& text, double& value);

}  // namespace korvane::sim
