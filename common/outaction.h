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

  std::string IP = "<Enter IP address>";  // device address; may contain "%IP%"
  int32_t Port = 80;
  int32_t OutID = 151;  // outputs are numbered from 151
  // 0 off; 1 on; 2 on, but off for a "normal" event; 3 on only for a "normal" event.
  int32_t OutValue = 1;
  std::string User;
  std::string Pass;  // a secret: sealed in the rules file, plain on the wire to the device

 private:
  template <class Self, class Cursor>
  static Cursor& Items(Self& self, Cursor& cursor);
};

}  // namespace korvane
