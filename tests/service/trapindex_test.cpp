// The engine's trap index: offering a trap to the rules the index names fires the same
// rules, in the same order, with the same log lines, as offering it to every rule in list
// order; and the index really narrows a large rule set down.
#include "trapindex.h"

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "alertcondition.h"
#include "devcondition.h"
#include "fakeruleowner.h"
#include "pattern.h"
#include "recordtypes.h"
#include "rule.h"
#include "ruledata.h"

namespace korvane {
namespace {

using testing::FakeRuleOwner;

// Few letters, so that random patterns and texts often agree; '?' and '*' in texts too,
// since a '*' after the first one in a pattern agrees only with a '*' in the text.
std::string RandomText(std::mt19937& random, const char* letters, int longest) {
  const std::string alphabet = letters;
  std::string text(std::uniform_int_distribution<int>(0, longest)(random), ' ');
  for (char& c : text) {
    c = alphabet[std::uniform_int_distribution<size_t>(0, alphabet.size() - 1)(random)];
  }
  return text;
}

std::string RandomPattern(std::mt19937& random) {
  // Often empty: an empty pattern matches every text.
  return std::bernoulli_distribution(0.4)(random) ? "" : RandomText(random, "aAb.?*", 4);
}

// Gives `rule` a random condition: mostly trap conditions, some that no trap fires.
void RandomCondition(std::mt19937& random, TRule& rule) {
  static constexpr int32_t kTypes[] = {ctAlert, ctAlert, ctAlert, ctDevice, ctSystem, ctValWD};
  rule.SetConditionType(kTypes[std::uniform_int_distribution<size_t>(0, 5)(random)]);
  if (auto* alert = dynamic_cast<TAlertCondition*>(&rule.Condition())) {
    alert->SensName = RandomPattern(random);
    alert->DevName = RandomPattern(random);
    alert->MAC = RandomPattern(random);
    alert->IP = RandomPattern(random);
    alert->Edge = std::uniform_int_distribution<int32_t>(0, 3)(random);
    alert->Range = std::uniform_int_distribution<int32_t>(0, 2)(random);
    alert->RangeValue = 1.0;
  } else if (auto* device = dynamic_cast<TDevCondition*>(&rule.Condition())) {
    device->IP = RandomPattern(random);
  }
}

std::unique_ptr<TRuleData> RandomTrap(std::mt19937& random) {
  static constexpr int32_t kKinds[] = {ekBinaryTrap, ekSensorTrap, ekColdStart, ekOther, 9};
  static const char* const kValues[] = {"normal", "Off", "alarm", "0.5", "2"};
  auto event = std::make_unique<TRuleData>(
      esTrap, kKinds[std::uniform_int_distribution<size_t>(0, 4)(random)]);
  event->SensorName = RandomText(random, "aAb.?*", 5);
  event->DeviceName = RandomText(random, "aAb.?*", 5);
  event->MAC = RandomText(random, "aAb.?*", 5);
  event->IP = RandomText(random, "aAb.?*", 5);
  event->Value = kValues[std::uniform_int_distribution<size_t>(0, 4)(random)];
  event->State = event->Value == "alarm" ? "alarm" : "normal";
  return event;
}

// A rule list as the engine keeps it, with its index, and the traces of offering a trap.
class RuleSet {
 public:
  void Add(std::mt19937& random) {
    auto rule = std::make_unique<TRule>(&owner_);
    rule->ID = ++lastId_;
    rule->Name = "rule " + std::to_string(rule->ID);
    RandomCondition(random, *rule);
    rules_.push_back(std::move(rule));
    index_.Add(*rules_.back());
  }
  void Change(std::mt19937& random) {
    if (!rules_.empty()) {
      TRule& rule = *rules_[Pick(random)];
      RandomCondition(random, rule);
      index_.Update(rule);
    }
  }
  void Remove(std::mt19937& random) {
    if (!rules_.empty()) {
      const size_t at = Pick(random);
      index_.Remove(*rules_[at]);
      rules_.erase(rules_.begin() + static_cast<std::ptrdiff_t>(at));
    }
  }

  // The log lines of offering a copy of `trap` to every rule in list order, or only to
  // the rules the index names.
  std::vector<std::string> Offer(const TRuleData& trap, bool indexed) {
    owner_.lines.clear();
    TRuleData event(trap.Source, trap.Kind);
    event.SensorName = trap.SensorName;
    event.DeviceName = trap.DeviceName;
    event.MAC = trap.MAC;
    event.IP = trap.IP;
    event.Value = trap.Value;
    event.State = trap.State;
    if (indexed) {
      for (const TRule* rule : index_.Candidates(event)) {
        rule->Condition().Process(event);
      }
    } else {
      for (const auto& rule : rules_) {
        rule->Condition().Process(event);
      }
    }
    return owner_.lines;
  }

  size_t Size() const { return rules_.size(); }
  const TTrapIndex& Index() const { return index_; }

 private:
  size_t Pick(std::mt19937& random) const {
    return std::uniform_int_distribution<size_t>(0, rules_.size() - 1)(random);
  }

  FakeRuleOwner owner_;
  std::vector<std::unique_ptr<TRule>> rules_;
  TTrapIndex index_;
  int32_t lastId_ = 0;
};

std::string Describe(const TRuleData& trap) {
  return "kind " + std::to_string(trap.Kind) + " sensor '" + trap.SensorName + "' device '" +
         trap.DeviceName + "' MAC '" + trap.MAC + "' IP '" + trap.IP + "' value " + trap.Value;
}

TEST(TrapIndex, FiresTheSameRulesInTheSameOrderAsTheListWalk) {
  int fired = 0;
  for (unsigned seed = 1; seed <= 60; ++seed) {
    std::mt19937 random(seed);
    RuleSet rules;
    const int initial = std::uniform_int_distribution<int>(0, 60)(random);
    for (int i = 0; i < initial; ++i) {
      rules.Add(random);
    }
    for (int step = 0; step < 300; ++step) {
      switch (std::uniform_int_distribution<int>(0, 9)(random)) {
        case 0:
          rules.Add(random);
          break;
        case 1:
          rules.Change(random);
          break;
        case 2:
          rules.Remove(random);
          break;
        default: {
          const auto trap = RandomTrap(random);
          const auto walked = rules.Offer(*trap, false);
          ASSERT_EQ(rules.Offer(*trap, true), walked)
              << "seed " << seed << ", step " << step << ", " << rules.Size() << " rules, "
              << Describe(*trap);
          fired += walked.empty() ? 0 : 1;
        }
      }
    }
  }
  // The comparison means something only if rules fired.
  EXPECT_GT(fired, 1000);
}

TEST(TrapIndex, LiteralPrefixBeginsEveryTextThePatternMatches) {
  std::mt19937 random(7);
  for (int i = 0; i < 20000; ++i) {
    const TPattern pattern(RandomText(random, "aAb?*", 4));
    const std::string text = RandomText(random, "ab?*", 5);
    if (pattern.Matches(text)) {
      ASSERT_EQ(text.rfind(pattern.LiteralPrefix(), 0), 0u)
          << "'" << pattern.Source() << "' matches '" << text << "'";
    }
  }
}

TEST(TrapIndex, OffersATrapOnlyToTheRulesItMayFire) {
  FakeRuleOwner owner;
  std::vector<std::unique_ptr<TRule>> rules;
  TTrapIndex index;
  const auto add = [&](const std::string& sensor, const std::string& ip) {
    auto rule = std::make_unique<TRule>(&owner);
    auto& alert = static_cast<TAlertCondition&>(rule->Condition());
    alert.SensName = sensor;
    alert.IP = ip;
    index.Add(*rule);
    rules.push_back(std::move(rule));
    return rules.back().get();
  };
  for (int i = 0; i < 10000; ++i) {
    add("Probe-" + std::to_string(i) + "*", "");
  }
  const TRule* wildcard = add("*", "");
  const TRule* byAddress = add("temp*", "127.0.0.*");
  const TRule* bySensor = add("temp*", "");
  const TRule* otherBox = add("TEMP?", "127.0.1.*");
  const TRule* exact = add("probe-12", "");
  add("", "");  // names nothing: fires on no trap

  TRuleData trap(esTrap, ekSensorTrap);
  trap.SensorName = "Temperature";
  trap.IP = "127.0.0.5";
  EXPECT_EQ(index.Candidates(trap), (std::vector<const TRule*>{wildcard, byAddress, bySensor}));

  TRuleData probe(esTrap, ekBinaryTrap);
  probe.SensorName = "probe-12";
  probe.IP = "127.0.1.5";
  EXPECT_EQ(index.Candidates(probe), (std::vector<const TRule*>{rules[1].get(), rules[12].get(),
                                                                wildcard, otherBox, exact}));
  EXPECT_EQ(index.UnindexedCount(), 1u);

  // A cold start fires no alert condition; a changed rule is found by its new pattern at
  // its old place; a removed one is gone.
  TRuleData coldStart(esTrap, ekColdStart);
  coldStart.IP = "127.0.0.5";
  EXPECT_TRUE(index.Candidates(coldStart).empty());
  static_cast<TAlertCondition&>(rules[3]->Condition()).SensName = "temperature";
  index.Update(*rules[3]);
  index.Remove(*wildcard);
  EXPECT_EQ(index.Candidates(trap),
            (std::vector<const TRule*>{rules[3].get(), byAddress, bySensor}));
}

}  // namespace
}  // namespace korvane
