// Korvane_client: the configuration client. One per user session; it starts the tray
// notifier beside it unless that is running already.
#include <QApplication>
#include <optional>

#include "addressdialog.h"
#include "clientrequests.h"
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

  // A second client ends at once, without a word; a rule it was asked to show (by the tray
  // notifier) is shown by the client that runs.
  const std::optional<int32_t> ruleToShow =
      korvane::TClientRequests::ShowRuleArgument(QApplication::arguments());
  korvane::TSingleInstance instance(QStringLiteral("Korvane_mutex"));
  if (!instance.Acquire()) {
    if (ruleToShow) {
      korvane::TClientRequests::SendShowRule(korvane::TClientRequests::DefaultName(), *ruleToShow);
    }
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
  korvane::TClientRequests requests;
  QObject::connect(&requests, &korvane::TClientRequests::ShowRuleRequested, &form,
                   &korvane::TMainForm::ShowRuleWhenListed);
  requests.Listen();
  form.show();
  form.Start({settingsPath, korvane::DirectoryOf(korvane::ExecutablePath()) + "/Korvane_tools",
              QStringLiteral("Korvane_tools_mutex")});
  if (ruleToShow) {
    form.ShowRuleWhenListed(*ruleToShow);
  }
  return QApplication::exec();
}
