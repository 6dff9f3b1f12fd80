// Korvane_tools: the tray notifier of the logged-on user's desktop. It shows the events of
// rules, plays their sounds and starts their programs in this session, and switches the
// service's start type. One per user session; it takes no arguments.
#include <QApplication>
#include <memory>

#include "clientsettings.h"
#include "desktopnotifier.h"
#include "paths.h"
#include "singleinstance.h"
#include "systemctlstarttype.h"
#include "toolsmainform.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Korvane_tools"));
  // The program lives in the notification area: closing its windows does not end it.
  QApplication::setQuitOnLastWindowClosed(false);

  korvane::TSingleInstance instance(QStringLiteral("Korvane_tools_mutex"));
  if (!instance.Acquire()) {
    return 0;  // another tray notifier runs in this session
  }
  // Lets installation and removal see a running tray notifier.
  korvane::TSingleInstance installMarker(QStringLiteral("korvane_client_install_uninstall_mutex"));
  installMarker.Acquire();

  // The service's address is the one the configuration client stored; it is read once.
  const korvane::TClientSettings connection =
      korvane::TClientSettings::Load(korvane::TClientSettings::DefaultPath());
  const QString clientProgram =
      QString::fromStdString(korvane::DirectoryOf(korvane::ExecutablePath())) +
      QStringLiteral("/Korvane_client");
  korvane::TToolsMainForm form(connection, std::make_unique<korvane::TSystemctlStartType>(),
                               clientProgram);
  // Alarms also go to the desktop's notification service, where the session has one.
  form.SetNotifier(std::make_unique<korvane::TDesktopNotifier>(QDBusConnection::sessionBus()));
  QObject::connect(&form, &korvane::TToolsMainForm::ExitRequested, &application,
                   &QApplication::quit);
  return QApplication::exec();
}
