// Which rules anyone on the network can fire: SNMP v1 and v2c traps carry no proof of their
// sender (a community is a plain word, a UDP source address is easily forged), so while
// they are accepted with any community, a trap-fired rule whose action switches a relay,
// starts a program or powers the machine off is at the mercy of every sender. SNMPv3 traps
// with authentication are not. Pure; any thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace korvane {

class TGlobal;
class TRule;

// One warning per such rule, e.g. "Rule 3 \"Door relay\" (relay output) can be fired by
// SNMP v1/v2c traps from any sender: set TrapCommunity, or accept only SNMPv3 traps"; none
// when v1 and v2c are refused or a community is set.
std::vector<std::string> TrapExposureWarnings(const TGlobal& global,
                                              const std::vector<std::unique_ptr<TRule>>& rules);

}  // namespace korvane
