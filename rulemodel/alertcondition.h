// Fires on a sensor or binary-input trap whose names and addresses match its patterns.
#pragma once

#include <cstdint>
#include <string>

#include "customalertcondition.h"

namespace korvane {

class TAlertCondition : public TCustomAlertCondition {
 public:
  explicit TAlertCondition(TRule* rule);

  int ReadBinary(const uint8_t* data, int length) override;
  int WriteBinary(uint8_t* buffer, int capacity) const override;
  int LoadXml(const pugi::xml_node& element) override;
  pugi::xml_node StoreXml(pugi::xml_node parent, const char* name) const override;

  // A binary or sensor trap that matches all four patterns and passes the state and range
  // filters runs the rule's action.
  void Process(TRuleData& event) override;
  TTrapVerdict Judge(const TRuleData& event) const override;
  TTrapSignature TrapSignature() const override;

  std::string SensName = "<Enter sensor name>";
  std::string DevName;
  std::string MAC;
  std::string IP;
  int32_t Edge = 3;   // 0 never, 1 alarm only, 2 normal only, 3 both
  int32_t Range = 0;  // 0 any value, 1 below RangeValue, 2 above RangeValue
  double RangeValue = 35.0;

 private:
  // The state filter (Edge, on the value text) and the range filter.
  bool PassesEdge(const TRuleData& event) const;
  bool PassesRange(const TRuleData& event) const;
  // 1 when the trap reports the alarm state, 0 the normal state: its status text where it
  // says "alarm" or "normal", else its value as the state filter reads it.
  static int32_t AlarmStateOf(const TRuleData& event);

  template <class Self, class Cursor>
  static Cursor& Items(Self& self, Cursor& cursor);

  // Made again only when their text changed; mutable, as judging a trap prepares them.
  mutable TPattern sensNamePattern_;
  mutable TPattern devNamePattern_;
  mutable TPattern macPattern_;
  mutable TPattern ipPattern_;
};

}  // namespace korvane
