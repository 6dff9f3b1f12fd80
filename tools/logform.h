// The activity log window: the lines that the service sends to every connection, newest
// last. Not modal and resizable; closing it only hides it. GUI thread only.
#pragma once

#include <QWidget>

class QListWidget;

namespace korvane {

class TLogForm : public QWidget {
  Q_OBJECT

 public:
  // The list keeps at most about this many lines: once it holds more, the oldest kTrimLines
  // go before the next line is added.
  static constexpr int kMaxLines = 500;
  static constexpr int kTrimLines = 100;

  explicit TLogForm(QWidget* parent = nullptr);

  // Appends `line` and selects it, so the list shows the newest line.
  void AddLine(const QString& line);

 private:
  QListWidget* logListBox_;
};

}  // namespace korvane
