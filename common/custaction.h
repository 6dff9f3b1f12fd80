// Base of every rule action: the pop-up settings that every action has.
#pragma once

#include <cstdint>
#include <string>

#include "persist.h"

namespace korvane {

class TRule;

class TCustAction : public TPersist {
 public:
  // `rule` owns the action and outlives it.
  TCustAction(TRule* rule, int32_t actionType, int recordType);
  TCustAction(const TCustAction&) = delete;
  TCustAction& operator=(const TCustAction&) = delete;

  int ReadBinary(const uint8_t* data, int length) override;
  int WriteBinary(uint8_t* buffer, int capacity) const override;
  int LoadXml(const pugi::xml_node& element) override;
  pugi::xml_node StoreXml(pugi::xml_node parent, const char* name) const override;

  // The rule's ActionType that selects this class; the rule stores it.
  int32_t Kind() const { return kind_; }
  TRule* Rule() const { return rule_; }

  int32_t PopupEnable = 1;     // non-zero: the desktop programs show a pop-up
  std::string AlarmPopupMsg;   // for an event whose state is "alarm"
  std::string NormalPopupMsg;  // for every other event

 private:
  template <class Self, class Cursor>
  static Cursor& Items(Self& self, Cursor& cursor);

  int32_t kind_;
  TRule* rule_;
};

}  // namespace korvane
