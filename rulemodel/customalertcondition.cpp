/*
 * Matches text against patterns, either with a one-off TPattern or with a cached one that is
 * rebuilt only when its source text differs.
 */
#include "customalertcondition.h"

namespace korvane {

bool TCustomAlertCondition::MatchPattern(std::string_view text, std::string_view pattern) {
  return TPattern(pattern).Matches(text);
}

const TPattern& TCustomAlertCondition::Prepared(TPattern& cache, const std::string& pattern) {
  if (cache.Source() != pattern) {
    cache = TPattern(pattern);
  }
  return cache;
}

}  // namespace korvane
