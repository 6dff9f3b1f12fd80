/*
 * Advances the position within the buffer, or marks the cursor failed for good.
 */
#include "itemcursor.h"

namespace korvane {

void TItemCursor::Advance(int count) {
  if (failed_) {
    return;
  }
  if (count < 0 || count > Remaining()) {
    failed_ = true;
  } else {
    position_ += count;
  }
}

}  // namespace korvane
