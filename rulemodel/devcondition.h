// Fires when a device whose address matches announces a power-up (cold-start trap).
#pragma once

#include <string>

#include "customalertcondition.h"

namespace korvane {

class TDevCondition : public TCustomAlertCondition {
 public:
  explicit TDevCondition(TRule* rule);

  int ReadBinary(const uint8_t* data, int length) override;
  int WriteBinary(uint8_t* buffer, int capacity) const override;
  int LoadXml(const pugi::xml_node& element) override;
  pugi::xml_node StoreXml(pugi::xml_node parent, const char* name) const override;

  // A cold start from a matching address runs the rule's action.
  void Process(TRuleData& event) override;
  TTrapVerdict Judge(const TRuleData& event) const override;
  TTrapSignature TrapSignature() const override;

  std::string IP = "<Enter IP address>";  // pattern for the sender's address

 private:
  mutable TPattern ipPattern_;  // judging a trap prepares it
};

}  // namespace korvane
