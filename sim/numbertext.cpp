/*
 * Checks that a string is exactly one int or double: std::stoi or std::stod converts it, and the
 * length it consumed is compared with the whole length.
 */
#include "numbertext.h"

#include <stdexcept>

namespace korvane::sim {
namespace {

template <typename T, typename Convert>
bool Whole(const std::string& text, T& value, Convert convert) {
  try {
    size_t used = 0;
    value = convert(text, &used);
    // "12x" sets value to 12 yet returns false.
    return used == text.size();
  } catch (const std::logic_error&) {  // invalid_argument or out_of_range
    return false;
  }
}

}  // namespace

bool WholeInt(const std::string& text, int& value) {
  return Whole(text, value, [](const std::string& t, size_t* used) { return std::stoi(t, used); });
}

bool WholeDouble(const std::string& text, double& value) {
  return Whole(text, value, [](const std::string& t, size_t* used) { return std::stod(t, used); });
}

}  // namespace korvane::sim
