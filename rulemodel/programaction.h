// Base of the two actions that start a program: path and parameters, used as stored.
#pragma once

#include <string>

#include "custaction.h"

namespace korvane {

class TProgramAction : public TCustAction {
 public:
  using TCustAction::TCustAction;

  int ReadBinary(const uint8_t* data, int length) override;
  int WriteBinary(uint8_t* buffer, int capacity) const override;
  int LoadXml(const pugi::xml_node& element) override;
  pugi::xml_node StoreXml(pugi::xml_node parent, const char* name) const override;

  std::string Cmd;     // program path
  std::string Params;  // its parameters

 protected:
  // The program and its parameters, as stored (no macros are expanded in them).
  void DescribeAct(const TRuleData& event, TActionTexts& texts) const override;
};

}  // namespace korvane
