// No action of its own: the pop-up alone.
#pragma once

#include "custaction.h"

namespace korvane {

class TNoneAction : public TCustAction {
 public:
  explicit TNoneAction(TRule* rule);
};

}  // namespace korvane
