// The main window's half of editing the global settings: the dialog works on a copy of the
// client's record, made the way the record travels, and the copy goes to the service only
// when the user pressed OK.
#pragma once

#include <optional>

#include "global.h"

namespace korvane {

class TGlobalSettingsEditor;

// Copies `current` through the binary item form (as it is sent), lets `editor` edit the copy
// at `page` and returns it when the user pressed OK; the caller sends it with dcGlobalSet.
// Empty on Cancel, or when the copy could not be made (then no dialog opens). `current` is
// never touched: it changes only when the service announces the stored settings.
std::optional<TGlobal> EditGlobalSettings(TGlobalSettingsEditor& editor, const TGlobal& current,
                                          int page);

}  // namespace korvane
