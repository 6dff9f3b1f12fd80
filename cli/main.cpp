// korvanectl: the command-line control client of the Korvane service.
#include <QCoreApplication>
#include <iostream>
#include <string>
#include <vector>

#include "ctlcommands.h"
#include "ctloptions.h"

int main(int argc, char* argv[]) {
  QCoreApplication application(argc, argv);
  const std::vector<std::string> args(argv + 1, argv + argc);
  std::string error;
  std::optional<korvane::TCtlOptions> options = korvane::TCtlOptions::Parse(args, error);
  if (!options) {
    std::cerr << "korvanectl: " << error << " (see korvanectl --help)" << std::endl;
    return korvane::ceUsage;
  }
  korvane::TCtlCommands commands(std::move(*options), std::cout, std::cerr);
  return commands.Run();
}
