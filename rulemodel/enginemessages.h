// Messages that other threads and the rules post to the engine's event loop. Numbers are
// those of the original message window (WM_USER-based) so that logs and tools agree.
#pragma once

#include <cstdint>

namespace korvane {

inline constexpr uint32_t kUserMessageBase = 1024;

enum EngineMessage : uint32_t {
  WM_PING_DONE = kUserMessageBase + 56,        // w: result (1 reachable); l: the ping thread
  WM_SNMP_EVENT = kUserMessageBase + 149,      // w: a TRuleData the engine takes over
  WM_RULE_LOG = kUserMessageBase + 150,        // w: a text the engine takes over
  WM_OUT_DONE = kUserMessageBase + 151,        // l: XML thread id
  WM_VALUES_DONE = kUserMessageBase + 152,     // l: XML thread id
  WM_DEVICES_DONE = kUserMessageBase + 153,    // w: device index or -1; l: XML thread id
  WM_SMS_SENT = kUserMessageBase + 154,        // w: Rslt; l: ID
  WM_SMS_FAILED = kUserMessageBase + 155,      // w: Rslt; l: ID
  WM_SMS_EXCEPTION = kUserMessageBase + 156,   // no parameters
  WM_SETTINGS_APPLY = kUserMessageBase + 157,  // l: the trap port before the change
  WM_TEST_RESULT = kUserMessageBase + 158,     // w: a tested action's outcome, 0 or -1
  WM_BOXES_DONE = kUserMessageBase + 159,      // l: XML thread id of a round of box polls
};

}  // namespace korvane
