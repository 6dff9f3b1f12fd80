#include "trapindex.h"

#include <algorithm>
#include <tuple>

#include "rule.h"
#include "ruledata.h"

namespace korvane {
namespace {

// Fields in the order that decides between equally good prefixes: an address names one
// box, while many boxes report sensors of the same name.
constexpr std::array kFieldPreference = {TTrapSignature::tfIP, TTrapSignature::tfMAC,
                                         TTrapSignature::tfDeviceName,
                                         TTrapSignature::tfSensorName};

}  // namespace

void TTrapIndex::Add(const TRule& rule) {
  File(rule, nextOrder_++);
}

void TTrapIndex::Update(const TRule& rule) {
  const auto place = places_.find(&rule);
  if (place == places_.end()) {
    return;
  }
  const uint64_t order = place->second.order;
  Remove(rule);
  File(rule, order);
}

void TTrapIndex::Remove(const TRule& rule) {
  const auto found = places_.find(&rule);
  if (found == places_.end()) {
    return;
  }
  const TPlace& place = found->second;
  // Entries compare by rule only.
  const TEntry entry{place.order, 0, &rule};
  if (place.field == TTrapSignature::kFieldCount) {
    std::erase(unindexed_, entry);
  } else {
    byField_[place.field].Erase(place.prefix, entry);
  }
  places_.erase(found);
}

void TTrapIndex::Clear() {
  byField_ = {};
  unindexed_.clear();
  places_.clear();
}

void TTrapIndex::File(const TRule& rule, uint64_t order) {
  const TTrapSignature signature = rule.Condition().TrapSignature();
  TPlace place{order, TTrapSignature::kFieldCount, {}};
  if (signature.Kinds == 0) {
    places_[&rule] = std::move(place);  // no trap fires it: known, but filed nowhere
    return;
  }
  // The field whose prefix has the fewest rules filed under it so far, then the longest.
  auto best = std::make_tuple(SIZE_MAX, size_t{0});
  for (const TTrapSignature::TField field : kFieldPreference) {
    const std::string& prefix = signature.Prefixes[field];
    if (prefix.empty()) {
      continue;
    }
    const size_t crowd = byField_[field].CountUnder(prefix);
    if (crowd < std::get<0>(best) ||
        (crowd == std::get<0>(best) && prefix.size() > std::get<1>(best))) {
      best = {crowd, prefix.size()};
      place.field = field;
    }
  }
  const TEntry entry{order, signature.Kinds, &rule};
  if (place.field == TTrapSignature::kFieldCount) {
    unindexed_.push_back(entry);
  } else {
    place.prefix = signature.Prefixes[place.field];
    byField_[place.field].Insert(place.prefix, entry);
  }
  places_[&rule] = std::move(place);
}

std::vector<const TRule*> TTrapIndex::Candidates(const TRuleData& event) const {
  std::vector<TEntry> found;
  if (event.Kind < 0 || event.Kind >= 32) {
    return {};  // no condition fires on a kind it cannot name
  }
  const uint32_t kind = 1u << event.Kind;
  const auto take = [&found, kind](const TEntry& entry) {
    if ((entry.kinds & kind) != 0) {
      found.push_back(entry);
    }
  };
  std::for_each(unindexed_.begin(), unindexed_.end(), take);
  for (int field = 0; field < TTrapSignature::kFieldCount; ++field) {
    const auto name = static_cast<TTrapSignature::TField>(field);
    byField_[name].ForEachPrefixOf(TTrapSignature::FieldText(event, name), take);
  }
  std::sort(found.begin(), found.end(),
            [](const TEntry& a, const TEntry& b) { return a.order < b.order; });
  std::vector<const TRule*> rules(found.size());
  std::transform(found.begin(), found.end(), rules.begin(),
                 [](const TEntry& entry) { return entry.rule; });
  return rules;
}

}  // namespace korvane
