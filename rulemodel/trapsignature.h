// What every trap that can fire a condition has in common, so that the engine can offer a
// trap only to the conditions it may fire: the trap's kind is one of `Kinds`, and each of
// the texts the condition compares begins with the prefix given for it. A condition whose
// signature a trap fits still decides for itself; one whose signature it does not fit would
// never fire on it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace korvane {

class TRuleData;

struct TTrapSignature {
  // The texts of a trap that conditions compare with their patterns.
  enum TField : int { tfSensorName, tfDeviceName, tfMAC, tfIP, kFieldCount };

  // The text of `field` as the conditions compare it: names lowered, addresses as received.
  static std::string_view FieldText(const TRuleData& event, TField field);

  // One bit (1 << kind) for each trap kind that may fire the condition; 0: no trap does.
  uint32_t Kinds = 0;
  // Per field: the lowered text every matching trap's field text begins with ("" for any).
  std::array<std::string, kFieldCount> Prefixes;
};

}  // namespace korvane
