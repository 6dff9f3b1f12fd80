// Korvane_client: the configuration client. One per user session; it starts the tray
// notifier beside it unless that is running already.
#include <QApplication>

#include "addressdialog.h"
#include "clientsettings.h"
#include "devicedialogs.h"
#include "editruleform.h"
#include "globalform.h"
#include "mainform.h"
#include "paths.h"
#include "settingsform.h"
#include "singleinstance.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Korvane_client"));

  // A second client ends at once, without a word.
  korvane::TSingleInstance instance(QStringLiteral("Korvane_mutex"));
  if (!instance.Acquire()) {
    return 0;
  }
  // Tells installers that a client runs; nothing waits on it.
  korvane::TSingleInstance installMarker(QStringLiteral("korvane_install_uninstall_mutex"));
  installMarker.Acquire();

  const std::string settingsPath = korvane::TClientSettings::DefaultPath();
  korvane::TMainForm form;
  korvane::TDeviceDialogs deviceDialogs;
  korvane::TEditRuleForm ruleEditor(form, deviceDialogs, &form);
  korvane::TGlobalForm globalSettings(&form);
  korvane::TSettingsForm connection(&form, settingsPath,
                                    [&form](const QString& line) { form.AddLogLine(line); });
  korvane::TAddressDialog addresses;
  form.SetDialogs({&ruleEditor, &globalSettings, &connection, &addresses});
  form.show();
  form.Start({settingsPath, korvane::DirectoryOf(korvane::ExecutablePath()) + "/Korvane_tools",
              QStringLiteral("Korvane_tools_mutex")});
  return QApplication::exec();
}
