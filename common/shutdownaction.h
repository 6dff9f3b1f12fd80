// Shuts the machine down through the helper program beside the service.
#pragma once

#include "custaction.h"

namespace korvane {

class TShutdownAction : public TCustAction {
 public:
  explicit TShutdownAction(TRule* rule);
};

}  // namespace korvane
