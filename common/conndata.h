// What one end of the control channel keeps per connection. The client uses the frame
// assembler only; the service also keeps the login and rule-transfer state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "controlprotocol.h"
#include "frameassembler.h"

namespace korvane {

struct TConnData {
  virtual ~TConnData() = default;

  TFrameAssembler Frames;
  int32_t State = csConnected;
  int32_t RuleIndex = 0;       // next rule of the initial transfer; -1 once the end was reported
  std::string Challenge;       // the challenge sent on this connection
  int32_t ClientType = 0;      // from mkClientType; 0 until then
  int32_t Role = roNone;       // the login of this connection (Role)
  int32_t AlarmListNext = -1;  // next alarm ID of a running alarm-list transfer; -1: none
  // The trap capture being sent, and how many of its bytes are on their way; null: none.
  std::shared_ptr<const std::string> Capture;
  size_t CaptureSent = 0;
};

}  // namespace korvane
