// Base of the conditions that react to SNMP traps.
#pragma once

#include <string>
#include <string_view>

#include "custcondition.h"
#include "pattern.h"

namespace korvane {

class TCustomAlertCondition : public TCustCondition {
 public:
  using TCustCondition::TCustCondition;

  // Whether `text` matches `pattern` (lowered first); an empty pattern matches every text.
  static bool MatchPattern(std::string_view text, std::string_view pattern);

 protected:
  // `pattern` prepared for matching, made again only when its text changed. Conditions
  // keep one per pattern field, so a trap is matched against many rules without lowering
  // and splitting every pattern again.
  static const TPattern& Prepared(TPattern& cache, const std::string& pattern);
};

}  // namespace korvane
