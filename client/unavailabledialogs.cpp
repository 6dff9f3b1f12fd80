/*
 * Implements the rule editor, global settings, connection chooser and address viewer interfaces
 * with message boxes. Each edit or view call tells the user the dialog is not available in this
 * build and leaves its argument untouched. Choose is the one call that can succeed: it offers the
 * target last passed to Load and, on Yes, hands it back, so a reconnect goes to the same service.
 */
#include "unavailabledialogs.h"

#include <QMessageBox>

namespace korvane {

// Opens an information box over parent_ with the given name in front, e.g. "The rule editor is not
// available in this build yet."
void TUnavailableDialogs::SayUnavailable(const QString& dialog) const {
  QMessageBox::information(parent_, QStringLiteral("Korvane"),
                           dialog + QStringLiteral(" is not available in this build yet."));
}

// Returns false, so the caller treats the rule as not edited.
bool TUnavailableDialogs::Edit(TRule& /*rule*/, int /*preset*/) {
  SayUnavailable(QStringLiteral("The rule editor"));
  return false;
}

// No editor is open, so a test answer is dropped.
void TUnavailableDialogs::ShowTestResult(const TTestRespData& /*result*/) {}

bool TUnavailableDialogs::Edit(TGlobal& /*copy*/, int /*page*/) {
  SayUnavailable(QStringLiteral("The global settings dialog"));
  return false;
}

bool TUnavailableDialogs::Choose(TTarget& chosen) {
  const QString target = current_.Address + QLatin1Char(':') + QString::number(current_.Port);
  const auto answer = QMessageBox::question(
      parent_, QStringLiteral("Remote Korvane Service"),
      QStringLiteral("The connection dialog is not available in this build yet.\n\n"
                     "Reconnect to the Korvane Service at %1?")
          .arg(target),
      QMessageBox::Yes | QMessageBox::No);
  // Any answer but Yes leaves chosen untouched and reports that nothing was chosen.
  if (answer != QMessageBox::Yes) {
    return false;
  }
  chosen = current_;
  return true;
}

void TUnavailableDialogs::ShowAddresses(QWidget* /*parent*/) {
  SayUnavailable(QStringLiteral("The address dialog"));
}

}  // namespace korvane
