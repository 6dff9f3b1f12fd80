// Starts a program from the service itself ("Run via Service").
#pragma once

#include "programaction.h"

namespace korvane {

class TRunAction : public TProgramAction {
 public:
  explicit TRunAction(TRule* rule);
};

}  // namespace korvane
