// Korvane_passwd: sets the service's login passwords (the administrator's or the operator's)
// in the service settings file, which lies beside this program or in $KORVANE_HOME. With
// --stdin it takes the new password from standard input and shows no window.
#include <QApplication>
#include <iostream>
#include <string>
#include <string_view>

#include "inifile.h"
#include "mainform.h"
#include "passwordchange.h"
#include "paths.h"

namespace {

constexpr char kUsage[] =
    "Usage: Korvane_passwd [--operator] [--stdin]\n"
    "\n"
    "Sets the Korvane service's login password in Korvane2_srv.ini beside this program, or\n"
    "in $KORVANE_HOME when that is set. Without options it opens a window.\n"
    "\n"
    "  --operator  set the operator password instead of the administrator's\n"
    "  --stdin     read the new password from the first line of standard input and show no\n"
    "              window (for whoever may write the settings file: root over ssh, scripts)\n"
    "  --help      this text\n";

int SetFromStandardInput(korvane::TIniFile& settings, korvane::TPasswordRole role) {
  std::string password;
  std::getline(std::cin, password);
  while (!password.empty() && (password.back() == '\r' || password.back() == '\n')) {
    password.pop_back();
  }
  switch (korvane::SetStoredPassword(settings, role, password)) {
    case korvane::TChangeResult::Updated:
      std::cout << "Password was updated successfully!\n";
      return 0;
    case korvane::TChangeResult::EmptyPassword:
      std::cerr << "Korvane_passwd: Empty password is not allowed!\n";
      return 1;
    case korvane::TChangeResult::SameAsOther:
      std::cerr << "Korvane_passwd: Password was not updated! The administrator and operator "
                   "passwords must differ.\n";
      return 1;
    default:
      std::cerr << "Korvane_passwd: Unable to write to " << settings.Path() << "\n";
      return 1;
  }
}

}  // namespace

int main(int argc, char* argv[]) {
  bool fromStandardInput = false;
  auto role = korvane::TPasswordRole::Administrator;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--stdin") {
      fromStandardInput = true;
    } else if (argument == "--operator") {
      role = korvane::TPasswordRole::Operator;
    } else if (argument == "--help" || argument == "-h") {
      std::cout << kUsage;
      return 0;
    } else {
      std::cerr << "Korvane_passwd: unknown option " << argument << "\n" << kUsage;
      return 2;
    }
  }
  korvane::TIniFile settings(korvane::HomeFolder(korvane::ExecutablePath()) + "/Korvane2_srv.ini");
  if (fromStandardInput) {
    return SetFromStandardInput(settings, role);
  }

  // Qt takes options of its own (a plug-in path, say) from its argument list: as this
  // program may run as root for another user, it gets none of the caller's.
  int qtArgc = 1;
  char* qtArgv[] = {argv[0], nullptr};
  QApplication application(qtArgc, qtArgv);
  QApplication::setApplicationName("Korvane_passwd");

  korvane::TMainForm form(settings.Path());
  form.SetRole(role);
  form.CenterOnScreen();
  form.show();
  return QApplication::exec();
}
