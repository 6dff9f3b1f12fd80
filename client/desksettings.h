// How the user left the main window: its size and place, the split between the rule list and
// the log, the rule list's columns (widths, order, sorting). Kept in a file of its own beside
// the client settings file, which holds the connection alone. GUI thread only.
#pragma once

#include <QString>
#include <string>

class QHeaderView;
class QMainWindow;
class QSplitter;

namespace korvane {

class TDeskSettings {
 public:
  // The file beside the client settings file `clientSettingsPath`.
  static std::string PathBeside(const std::string& clientSettingsPath);

  explicit TDeskSettings(std::string path) : path_(std::move(path)) {}

  // Restores what was saved; false (and nothing changed) for the columns when none were.
  bool Restore(QMainWindow& window, QSplitter& splitter, QHeaderView& columns) const;
  void Save(const QMainWindow& window, const QSplitter& splitter, const QHeaderView& columns) const;

 private:
  std::string path_;
};

}  // namespace korvane
