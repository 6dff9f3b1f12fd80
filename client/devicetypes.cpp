/*
 * Decides which device type codes each device dialog accepts, from fixed code lists and inclusive
 * ranges, and turns a model code text into its type code. The chooser accepts codes 21 to 23
 * nowhere, unlike the device list, and some codes only in sensor mode.
 */
#include "devicetypes.h"

#include <algorithm>
#include <charconv>
#include <initializer_list>

namespace korvane {
namespace {

bool In(int code, std::initializer_list<int> codes) {
  return std::find(codes.begin(), codes.end(), code) != codes.end();
}

// Both ends count: InRange(code, 10, 17) accepts the 8 codes 10 to 17.
bool InRange(int code, int first, int last) {
  return code >= first && code <= last;
}

}  // namespace

bool DeviceListAccepts(int code) {
  return In(code, {2, 3, 4, 6, 34, 39, 40, 43, 45, 55, 57, 58}) || InRange(code, 10, 17) ||
         InRange(code, 21, 26) || InRange(code, 65, 70);
}

bool ChooserAccepts(int code, bool sensorMode) {
  bool everyMode = In(code, {2, 3, 4, 6, 34, 39, 40}) || InRange(code, 10, 17) ||
                   InRange(code, 24, 26) || InRange(code, 65, 69);
  // These count only when sensorMode is true; 70 is outside the chooser's 65 to 69 range.
  bool sensorsOnly = In(code, {43, 45, 55, 57, 58, 70});
  return everyMode || (sensorMode && sensorsOnly);
}

bool IsUnsupportedModel(const std::string& modelCode) {
  return modelCode == "33" || modelCode == "52";
}

int TypeCodeOf(const std::string& modelCode) {
  int code = 0;
  auto [end, error] = std::from_chars(modelCode.data(), modelCode.data() + modelCode.size(), code);
  // The whole text must be digits with an optional leading minus: "12a", "", " 12" and a number
  // too large for int all give 0.
  return error == std::errc() && end == modelCode.data() + modelCode.size() ? code : 0;
}

bool NeedsCredentials(int errorNumber) {
  // Unauthorised, forbidden, no credentials.
  return errorNumber == 48 || errorNumber == 50 || errorNumber == 54;
}

}  // namespace korvane
