// One device found by the UDP search, as the client keeps it (TUdps::GetDevice/SetDevice):
// the library's own record.
#pragma once

#include "records.h"

namespace velmarapi {

using TUdpsDevice = TFoundDevice;

}  // namespace velmarapi
