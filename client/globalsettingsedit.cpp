/*
 * Makes the dialog's copy by writing the record into a buffer and reading it back, so the copy
 * holds exactly what the binary form carries.
 */
#include "globalsettingsedit.h"

#include <vector>

#include "globalsettingseditor.h"

namespace korvane {

std::optional<TGlobal> EditGlobalSettings(TGlobalSettingsEditor& editor, const TGlobal& current,
                                          int page) {
  std::vector<uint8_t> buffer(TPersist::kRecordBufferSize);
  const int written = current.WriteBinary(buffer.data(), static_cast<int>(buffer.size()));
  TGlobal copy;
  // A failed write, or a read that takes fewer or more bytes than were written, gives no copy.
  if (written <= 0 || copy.ReadBinary(buffer.data(), written) != written) {
    return std::nullopt;
  }
  if (!editor.Edit(copy, page)) {
    return std::nullopt;
  }
  return copy;
}

}  // namespace korvane
