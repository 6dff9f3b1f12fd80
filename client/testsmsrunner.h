// The testing SMS of the global settings dialog. The device may take seconds to answer, so
// the SOAP call runs on a worker thread while a modal box keeps the window painted and says
// what is going on; every phase of the call is bounded by a time-out.
#pragma once

#include <chrono>
#include <string>

#include "tsrsms.h"

class QWidget;

namespace korvane {

class TTestSmsRunner {
 public:
  explicit TTestSmsRunner(std::chrono::seconds timeout = kSoapSmsTimeout) : timeout_(timeout) {}

  // Sends `text` to `number` (as typed) at `endpoint` and returns what became of it. Shows a
  // box over `parent` that the user cannot close, and runs the event loop until the worker
  // is done. GUI thread only.
  TSoapSmsOutcome Run(QWidget* parent, const std::string& endpoint, const std::string& number,
                      const std::string& text) const;

 private:
  std::chrono::seconds timeout_;
};

}  // namespace korvane
