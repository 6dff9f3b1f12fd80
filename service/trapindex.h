// The engine's index of its rules by the traps their conditions can fire on, so that a
// trap is offered to the few conditions that may match it instead of to every rule. Each
// condition is filed under the literal prefix of one of its patterns (the one that narrows
// most); conditions with no such prefix wait on a short list that every trap of their kinds
// is offered to. Service thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "prefixtable.h"
#include "trapsignature.h"

namespace korvane {

class TRule;
class TRuleData;

class TTrapIndex {
 public:
  // `rule` was appended to the rule list; Add calls come in list order (the engine only
  // ever appends). The rule must stay alive until Remove or Clear.
  void Add(const TRule& rule);
  // `rule`'s condition may have changed (patterns, or its type); it keeps its place.
  void Update(const TRule& rule);
  void Remove(const TRule& rule);
  void Clear();

  // The rules whose conditions may fire on trap `event`, in list order: every rule whose
  // condition would fire on it is among them.
  std::vector<const TRule*> Candidates(const TRuleData& event) const;

  // Rules that every trap of their kinds is offered to (for the figures of a benchmark).
  size_t UnindexedCount() const { return unindexed_.size(); }

 private:
  struct TEntry {
    uint64_t order;  // place in the rule list: a later rule has a larger order
    uint32_t kinds;  // TTrapSignature::Kinds
    const TRule* rule;
    bool operator==(const TEntry& other) const { return rule == other.rule; }
  };
  // Where a rule is filed: field kFieldCount is the unindexed list (or nowhere when no
  // trap kind fires its condition).
  struct TPlace {
    uint64_t order;
    TTrapSignature::TField field;
    std::string prefix;
  };

  void File(const TRule& rule, uint64_t order);

  std::array<TPrefixTable<TEntry>, TTrapSignature::kFieldCount> byField_;
  std::vector<TEntry> unindexed_;  // offered every trap of their kinds
  std::unordered_map<const TRule*, TPlace> places_;
  uint64_t nextOrder_ = 0;
};

}  // namespace korvane
