/*
 * Saves and restores the main window's geometry, the splitter state and the rule-list header state
 * as byte arrays under three keys of an INI file; Save writes all three, and Restore applies each
 * one that is present.
 */
#include "desksettings.h"

#include <QHeaderView>
#include <QMainWindow>
#include <QSettings>
#include <QSplitter>

#include "paths.h"

namespace korvane {
namespace {

const QString kGeometry = QStringLiteral("MainWindow/Geometry");
const QString kSplitter = QStringLiteral("MainWindow/Splitter");
const QString kColumns = QStringLiteral("RuleList/Columns");

}  // namespace

std::string TDeskSettings::PathBeside(const std::string& clientSettingsPath) {
  return DirectoryOf(clientSettingsPath) + "/Korvane_client_desk.ini";
}

bool TDeskSettings::Restore(QMainWindow& window, QSplitter& splitter, QHeaderView& columns) const {
  const QSettings settings(QString::fromStdString(path_), QSettings::IniFormat);
  // An empty value means nothing was saved under the key, so the window keeps its current
  // geometry.
  if (const QByteArray geometry = settings.value(kGeometry).toByteArray(); !geometry.isEmpty()) {
    window.restoreGeometry(geometry);
  }
  if (const QByteArray split = settings.value(kSplitter).toByteArray(); !split.isEmpty()) {
    splitter.restoreState(split);
  }
  const QByteArray header = settings.value(kColumns).toByteArray();
  // The result tells the caller whether the column layout came from the file; restoreState can
  // also refuse data it cannot read.
  return !header.isEmpty() && columns.restoreState(header);
}

void TDeskSettings::Save(const QMainWindow& window, const QSplitter& splitter,
                         const QHeaderView& columns) const {
  QSettings settings(QString::fromStdString(path_), QSettings::IniFormat);
  settings.setValue(kGeometry, window.saveGeometry());
  settings.setValue(kSplitter, splitter.saveState());
  settings.setValue(kColumns, columns.saveState());
}

}  // namespace korvane
