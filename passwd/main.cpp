// Korvane_passwd: sets the service's login password in the service settings file, which
// lies beside this program.
#include <QApplication>

#include "mainform.h"
#include "paths.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  QApplication::setApplicationName("Korvane_passwd");

  korvane::TMainForm form(korvane::HomeFolder(korvane::ExecutablePath()) + "/Korvane2_srv.ini");
  form.CenterOnScreen();
  form.show();
  return QApplication::exec();
}
