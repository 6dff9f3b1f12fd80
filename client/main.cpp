// Korvane_client: the configuration client. One per user session; it starts the tray
// notifier beside it unless that is running already.
#include <QApplication>

#include "clientsettings.h"
#include "mainform.h"
#include "paths.h"
#include "singleinstance.h"
#include "unavailabledialogs.h"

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

  korvane::TMainForm form;
  korvane::TUnavailableDialogs unavailable(&form);
  form.SetDialogs({&unavailable, &unavailable, &unavailable, &unavailable});
  form.show();
  form.Start({korvane::TClientSettings::DefaultPath(),
              korvane::DirectoryOf(korvane::ExecutablePath()) + "/Korvane_tools",
              QStringLiteral("Korvane_tools_mutex")});
  return QApplication::exec();
}
