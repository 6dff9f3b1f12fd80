// Switches one relay output of a network device.
#pragma once

#include <cstdint>
#include <string>

#include "custaction.h"

namespace korvane {

class TOutAction : public TCustAction {
 public:
  explicit TOutAction(TRule* rule);

  int ReadBinary(const uint8_t* data, int length) override;
  int WriteBinary(uint8_t* buffer, int capacity) const override;
  int LoadXml(const pugi::xml_node& element) override;
  pugi::xml_node StoreXml(pugi::xml_node parent, const char* name) const override;

  // Checks the device's answer on `threadId` against the request in the thread table entry
  // and answers a test. Called on WM_OUT_DONE, when the answer is already in.
  void HandleResult(int threadId) override;

  // The setup document that sets output `outId` to `value`.
  static std::string SetupDocument(int32_t outId, unsigned value);

  std::string IP = "<Enter IP address>";  // device address; may contain "%IP%"
  int32_t Port = 80;
  int32_t OutID = 151;  // outputs are numbered from 151
  // 0 off; 1 on; 2 on, but off for a "normal" event; 3 on only for a "normal" event.
  int32_t OutValue = 1;
  std::string User;
  std::string Pass;  // a secret: sealed in the rules file, plain on the wire to the device

 protected:
  // Opens an XML thread to the device, notes the request in the engine's thread table and
  // sends the setup document; 0 when it was sent (the answer comes as WM_OUT_DONE). Never
  // waits for the network.
  int Act(TRuleData& event) override;
  // The device, the output and the state it would be set to.
  void DescribeAct(const TRuleData& event, TActionTexts& texts) const override;

 private:
  // Steps after the processing line: 0 when the setup is on its way, -1 on failure.
  int SendSetup(const TRuleData& event);
  // The value the output is set to for `event` (0 off, 1 on), -1 for an OutValue out of range.
  int ValueFor(const TRuleData& event) const;
  // The device address with "%IP%" replaced by the event's.
  std::string AddressFor(const TRuleData& event) const;

  template <class Self, class Cursor>
  static Cursor& Items(Self& self, Cursor& cursor);
};

}  // namespace korvane
