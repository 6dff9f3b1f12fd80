// Plays a sound file in the logged-on user's session (through the tray notifier).
#pragma once

#include <string>

#include "custaction.h"

namespace korvane {

class TSoundAction : public TCustAction {
 public:
  explicit TSoundAction(TRule* rule);

  int ReadBinary(const uint8_t* data, int length) override;
  int WriteBinary(uint8_t* buffer, int capacity) const override;
  int LoadXml(const pugi::xml_node& element) override;
  pugi::xml_node StoreXml(pugi::xml_node parent, const char* name) const override;

  std::string Sound;  // path of the sound file, used as stored

 protected:
  // Asks the desktop programs to play the sound (dcPlaySound); sends no test result.
  int Act(TRuleData& event) override;
  void DescribeAct(const TRuleData& event, TActionTexts& texts) const override;
};

}  // namespace korvane
