/*
 * Appends a line to a log list, dropping the oldest lines in batches once the list grows past its
 * limit, and keeps the newest line current and in view.
 */
#include "loglist.h"

#include <QListWidget>

namespace korvane {

void AppendLogLine(QListWidget& list, const QString& line) {
  if (list.count() > kLogListLimit) {
    for (int i = 0; i < kLogListTrim; ++i) {
      delete list.takeItem(0);
    }
  }
  list.addItem(line);
  list.setCurrentRow(list.count() - 1);
  list.scrollToBottom();
}

}  // namespace korvane
