/*
 * Turns korvanectl's argument list into a TCtlOptions in two passes. The first pass walks the
 * arguments once. It splits "--name=value", applies the global options at once, makes the first
 * bare word the command and the rest its arguments, and only collects command options with their
 * values. The second pass runs once the command is known, wherever it stood. It checks each
 * collected option against that command through TCtlCommand, then validates and stores the value.
 * ParseDuration serves both --for and --silence.
 */
#include "ctloptions.h"

#include <charconv>

#include "ctlcommand.h"

namespace korvane {
namespace {

// Accepts only a whole decimal number that fits in int: "12" gives 12 and "-3" gives -3. "", "+3",
// " 12" and "12x" give nullopt, because std::from_chars reads no '+' or space, and any leftover
// character fails the end check.
std::optional<int> ToInt(const std::string& text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

// Whether `command` takes the command option `option` (global options are taken everywhere).
bool Allowed(const std::string& command, const std::string& option) {
  // An unknown or empty command allows no command option, so such an option given without a
  // command is refused in the second pass.
  const TCtlCommand* found = TCtlCommand::Find(command);
  return found != nullptr && found->Takes(option);
}

}  // namespace

std::optional<int> TCtlOptions::ParseDuration(const std::string& text) {
  // Ten years of 366 days is 316224000 seconds, which still fits in int, so the final cast loses
  // nothing.
  constexpr long long kLongest = 10LL * 366 * 86400;
  const auto unit = [](char c) -> long long {
    switch (c) {
      case 's':
        return 1;
      case 'm':
        return 60;
      case 'h':
        return 3600;
      case 'd':
        return 86400;
      case 'w':
        return 7 * 86400;
      default:
        return 0;
    }
  };
  if (text.empty()) {
    return std::nullopt;
  }
  // The last character picks the unit. Any other last character, digits included, means a bare
  // number of seconds. For example, "2h" is 2*3600 = 7200 and "90" is 90, while "h" alone leaves
  // an empty number and fails.
  const bool hasUnit = unit(text.back()) != 0;
  const std::optional<int> number = ToInt(hasUnit ? text.substr(0, text.size() - 1) : text);
  // The product is taken in long long, so a large count such as "40000d" (3456000000 seconds) is
  // compared with kLongest without overflowing int.
  const long long seconds = number ? *number * (hasUnit ? unit(text.back()) : 1) : 0;
  // Zero, negative counts and anything over ten years are refused, whatever the unit.
  if (!number || *number <= 0 || seconds > kLongest) {
    return std::nullopt;
  }
  return static_cast<int>(seconds);
}

std::optional<TCtlOptions> TCtlOptions::Parse(const std::vector<std::string>& args,
                                              std::string& error) {
  TCtlOptions options;
  std::vector<std::pair<std::string, std::string>> commandOptions;  // checked once known
  for (size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    std::string value;
    bool hasInlineValue = false;
    // Only long options can carry "=value"; "-o=x" falls through to "unknown option".
    if (arg.rfind("--", 0) == 0) {
      if (const size_t equals = arg.find('='); equals != std::string::npos) {
        value = arg.substr(equals + 1);
        arg = arg.substr(0, equals);
        hasInlineValue = true;
      }
    }
    // The value comes from "=value" if there is one, else from the next argument. That argument is
    // consumed even if it starts with '-', so "--address --port" sets the address to "--port".
    const auto takeValue = [&]() -> bool {
      if (hasInlineValue) {
        return true;
      }
      if (i + 1 >= args.size()) {
        error = "option " + arg + " needs a value";
        return false;
      }
      value = args[++i];
      return true;
    };
    if (arg == "-h" || arg == "--help") {
      options.Help = true;
    } else if (arg == "--operator") {
      if (hasInlineValue) {
        error = "option --operator takes no value";
        return std::nullopt;
      }
      options.Operator = true;
    } else if (arg == "--address" || arg == "--port" || arg == "--config" ||
               arg == "--password-file" || arg == "--timeout" || arg == "--socket") {
      if (!takeValue()) {
        return std::nullopt;
      }
      if (arg == "--address") {
        options.Address = value;
      } else if (arg == "--socket") {
        options.SocketPath = value;
      } else if (arg == "--config") {
        options.ConfigPath = value;
      } else if (arg == "--password-file") {
        options.PasswordFile = value;
      } else {
        const std::optional<int> number = ToInt(value);
        const int low = 1;
        // --port takes 1 to 65535, --timeout 1 to 3600 seconds; 0 is refused for both.
        const int high = arg == "--port" ? 65535 : 3600;
        if (!number || *number < low || *number > high) {
          error = "option " + arg + ": '" + value + "' is not a number from " +
                  std::to_string(low) + " to " + std::to_string(high);
          return std::nullopt;
        }
        (arg == "--port" ? options.Port : options.TimeoutSeconds) = *number;
      }
    } else if (arg == "--json" || arg == "-f" || arg == "--follow" || arg == "--yes" ||
               arg == "--remove" || arg == "--all" || arg == "--until-clear" || arg == "--forget") {
      if (hasInlineValue) {
        error = "option " + arg + " takes no value";
        return std::nullopt;
      }
      // Flags are collected with an empty value and only checked against the command in the second
      // pass.
      commandOptions.emplace_back(arg, "");
    } else if (arg == "--wait" || arg == "--state" || arg == "--ip" || arg == "-o" ||
               arg == "--output" || arg == "--comment" || arg == "--for" || arg == "--rules" ||
               arg == "--settings" || arg == "--silence" || arg == "--web-port") {
      if (!takeValue()) {
        return std::nullopt;
      }
      commandOptions.emplace_back(arg, value);
    } else if (arg.size() > 1 && arg[0] == '-') {
      error = "unknown option " + arg;
      return std::nullopt;
    } else if (options.Command.empty()) {
      // The first bare word is the command, even when options come before it; every later bare
      // word is an argument.
      options.Command = arg;
    } else {
      options.Arguments.push_back(arg);
    }
  }

  // Options are applied in the order given, so a repeated value option keeps its last value.
  for (const auto& [name, value] : commandOptions) {
    if (options.Help) {
      break;  // help never fails on the options it describes
    }
    if (!Allowed(options.Command, name)) {
      error = "option " + name + " does not apply to " +
              (options.Command.empty() ? std::string("no command") : "'" + options.Command + "'");
      return std::nullopt;
    }
    if (name == "--json") {
      options.Json = true;
    } else if (name == "-f" || name == "--follow") {
      options.Follow = true;
    } else if (name == "--yes") {
      options.Yes = true;
    } else if (name == "--remove") {
      options.Remove = true;
    } else if (name == "--all") {
      options.All = true;
    } else if (name == "--until-clear") {
      options.UntilClear = true;
    } else if (name == "--forget") {
      options.Forget = true;
    } else if (name == "--silence") {
      // "off" gives 0 and "default" gives kSilenceDefault (-1). A duration never yields either,
      // since ParseDuration refuses anything below 1.
      options.Silence = value == "off"       ? std::optional<int>(0)
                        : value == "default" ? std::optional<int>(kSilenceDefault)
                                             : ParseDuration(value);
      if (!options.Silence) {
        error = "option --silence: '" + value +
                "' is neither off, default nor a duration such as 30m, 2h or 1d";
        return std::nullopt;
      }
    } else if (name == "--web-port") {
      // 0 is allowed here, unlike --port.
      options.WebPort = ToInt(value);
      if (!options.WebPort || *options.WebPort < 0 || *options.WebPort > 65535) {
        error = "option --web-port: '" + value + "' is not a number from 0 to 65535";
        return std::nullopt;
      }
    } else if (name == "--comment") {
      options.Comment = value;
    } else if (name == "--for") {
      options.ForSeconds = ParseDuration(value);
      if (!options.ForSeconds) {
        error = "option --for: '" + value + "' is not a duration such as 90s, 30m, 2h, 1d or 1w";
        return std::nullopt;
      }
    } else if (name == "--wait") {
      const std::optional<int> ms = ToInt(value);
      // The wait may be 0 up to 3600000 ms, one hour.
      if (!ms || *ms < 0 || *ms > 3600000) {
        error = "option --wait: '" + value + "' is not a number of milliseconds";
        return std::nullopt;
      }
      options.WaitMs = *ms;
    } else if (name == "--state") {
      if (value != "alarm" && value != "normal") {
        error = "option --state: '" + value + "' is neither alarm nor normal";
        return std::nullopt;
      }
      options.State = value;
    } else if (name == "--ip") {
      options.TestIp = value;
    } else if (name == "--rules") {
      options.RulesPath = value;
    } else if (name == "--settings") {
      options.SettingsPath = value;
    } else {
      // Only -o and --output reach this branch, being the last value options not handled above.
      options.OutputPath = value;
    }
  }
  return options;
}

}  // namespace korvane
