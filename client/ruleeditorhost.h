// What the rule editor asks of the window that opened it; the main window implements it.
#pragma once

#include <cstdint>

namespace korvane {

class TGlobal;
class TPersist;

class TRuleEditorHost {
 public:
  virtual ~TRuleEditorHost() = default;

  // Sends `record` to the service under `dataCode` (dcTest, dcGlobalSet, ...). False when it
  // could not be sent (not connected, record does not fit).
  virtual bool SendToService(int32_t dataCode, const TPersist& record) = 0;
  // The client's copy of the service's global settings, as last received.
  virtual const TGlobal& Global() const = 0;
  // Opens the global settings dialog at `page` (0 to 4) and sends what it changed.
  virtual void ShowGlobalSettings(int page) = 0;
};

}  // namespace korvane
