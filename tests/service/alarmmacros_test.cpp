// The alarm macros of an event name the alarm of the rule that runs its action: a trap that
// several rules take is one event, and one rule's alarm must not show in another's texts.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "alarmengine.h"
#include "alertcondition.h"
#include "rule.h"

namespace korvane::testing {
namespace {

TEST_F(AlarmEngine, ARuleWithoutAlarmShowsNoneOfAnotherRulesAlarm) {
  const auto hot = SensorRule();
  // Cold: temperatures below 30. The alarm at 35.5 is none of its, the normal 20.0 runs its
  // action with no alarm of its own open.
  auto cold = SensorRule();
  cold->ID = 2;
  cold->Name = "Cold";
  auto& condition = static_cast<TAlertCondition&>(cold->Condition());
  condition.Range = 1;
  condition.RangeValue = 30.0;
  Start({hot.get(), cold.get()});
  SensorTrap("alarm");
  SensorTrap("normal", 200);
  Barrier();
  EXPECT_EQ(Popups(1), (std::vector<std::string>{"alarm #1 x1", "normal #1 x1"}));
  EXPECT_EQ(Popups(2), (std::vector<std::string>{"normal # x"}));
}

}  // namespace
}  // namespace korvane::testing
