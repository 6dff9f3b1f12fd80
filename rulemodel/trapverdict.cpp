#include "trapverdict.h"

#include <array>
#include <cstddef>

namespace korvane {

const char* TTrapVerdict::ReasonText(TReason reason) {
  // The texts follow TReason's order one for one, so a new reason needs its text at the same
  // position.
  static constexpr std::array<const char*, kReasonCount> kTexts = {
      "fires",
      "not a trap condition",
      "trap kind",
      "no pattern set",
      "sensor name pattern",
      "device name pattern",
      "MAC pattern",
      "IP pattern",
      "edge",
      "range",
      "repeat within the de-duplication window",
      "rule disabled",
  };
  // A reason outside the enum's range gives an empty string.
  return reason >= 0 && reason < kReasonCount ? kTexts[static_cast<size_t>(reason)] : "";
}

}  // namespace korvane
