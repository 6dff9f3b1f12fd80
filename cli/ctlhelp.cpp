#include "ctlhelp.h"

#include <string_view>
#include <utility>

#include "controlprotocol.h"
#include "ctlcommand.h"
#include "globalfield.h"

namespace korvane {
namespace {

constexpr char kOverview[] =
    R"(Usage: korvanectl [OPTIONS] COMMAND [ARGS]

Controls a running Korvane service over its control port.

Commands:
  status                    service version, reference ping, trap receiver, rule count
  rules [--json]            the rule list with condition, action and live state
  log [-f] [--wait MS]      the service's log lines as they arrive
  events [-f] [--wait MS] [--json]
                            fired rules as they arrive
  show N                    rule N as rules-file XML (indented)
  export [N] [-o FILE]      all rules, or rule N, in the rules-file form
  add FILE                  add the rules of a rules-file XML file       (login)
  change N FILE             replace rule N by the one rule of FILE       (login)
  remove N                  remove rule N                                (login)
  enable N, disable N       let rule N act again, or stop it acting      (login)
  settings [--json]         the global settings
  settings set KEY=VALUE... change global settings                      (login)
  test N [--state alarm|normal] [--ip ADDRESS] [--yes]
                            run the action of rule N as a test          (login)
  help [COMMAND]            this text, or a command's

N is a rule number as `rules` shows it.

Options:
  --address ADDRESS         the service's address (default: client settings file)
  --port PORT               its control port (default: client settings file)
  --config FILE             another client settings file
  --timeout SECONDS         how long to wait for the service (default 10; test: 30)
  --password-file FILE      read the login password from the first line of FILE
  -h, --help                help

The address and port come from Korvane_client.ini, section GENERAL, keys Address and
Port, in $APPDATA/Velmar/Korvane when APPDATA is set, else in
${XDG_CONFIG_HOME:-~/.config}/Velmar/Korvane; without the file 127.0.0.1:{port}.

Commands marked (login) log in with the service password: from --password-file, else
from the environment variable KORVANE_PASSWORD, else asked on the terminal without
echo. A password is never taken from the command line.

Exit codes: 0 done; 1 the request failed (unknown rule, bad file, no answer, test
failed); 2 bad command line or no password; 3 service not reachable or connection
lost; 4 wrong password; 5 another client is logged in.
)";

// The keys of the settings, as many to a line as fit in the width of the help texts.
std::string SettingKeys() {
  constexpr size_t kWidth = 88;
  std::string text;
  std::string line = " ";
  for (const TGlobalField& field : TGlobalField::All()) {
    if (line.size() + 1 + std::string_view(field.Key).size() > kWidth) {
      text += line + "\n";
      line = " ";
    }
    line += std::string(" ") + field.Key;
  }
  return text + line + "\n";
}

// `text` with its placeholders filled from the tables they name.
std::string Filled(std::string text) {
  const std::pair<std::string_view, std::string> values[] = {
      {"{settings}", SettingKeys()},
      {"{port}", std::to_string(kDefaultControlPort)},
  };
  for (const auto& [name, value] : values) {
    if (const size_t at = text.find(name); at != std::string::npos) {
      text.replace(at, name.size(), value);
    }
  }
  return text;
}

}  // namespace

std::string HelpText(const std::string& command) {
  if (command.empty()) {
    return Filled(kOverview);
  }
  const TCtlCommand* found = TCtlCommand::Find(command);
  if (found == nullptr) {
    return {};
  }
  return Filled(std::string(found->Help));
}

}  // namespace korvane
