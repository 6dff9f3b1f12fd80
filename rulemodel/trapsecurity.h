// The trap receiver's security (accepted versions, community, SNMPv3 users) as the global
// settings give it: for the service's receiver and for a replay of its capture alike.
#pragma once

#include <string>
#include <vector>

#include "velmarapi.h"

namespace korvane {

class TGlobal;

// The versions, community and users of `global`, with `engineId` as the receiver's own. A
// setting that cannot be used adds its line to `problems` (the service logs them): invalid
// versions accept all, invalid or unusable users refuse SNMPv3.
velmarapi::TTrapSecurity TrapSecurityOf(const TGlobal& global, const std::vector<uint8_t>& engineId,
                                        std::vector<std::string>& problems);

// The words of a refusal, as the service's summary line and a replay name it: "version not
// accepted", "wrong community", "unknown user"...
const char* TrapRefusalText(velmarapi::TTrapRefusal refusal);

}  // namespace korvane
