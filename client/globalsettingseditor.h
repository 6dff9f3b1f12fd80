// The global settings dialog as the main window sees it. The real one is TGlobalForm; tests
// give the main window a recorder in its place.
#pragma once

namespace korvane {

class TGlobal;

class TGlobalSettingsEditor {
 public:
  virtual ~TGlobalSettingsEditor() = default;

  // Shows the dialog modally at `page` (0 to 4) on `copy`, a copy of the client's settings.
  // True when the user closed it with OK; the caller then sends `copy` with dcGlobalSet.
  virtual bool Edit(TGlobal& copy, int page) = 0;
};

}  // namespace korvane
