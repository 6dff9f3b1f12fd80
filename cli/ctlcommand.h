// korvanectl's commands, listed once: each command's name, how many arguments it takes,
// the command options it accepts, the login it needs, its help text and the member of
// TCtlCommands that runs it. Parsing, help and dispatch all read this table. Pure; any
// thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <span>
#include <string_view>

namespace korvane {

class TCtlCommands;

struct TCtlCommand {
  static constexpr size_t kAny = std::numeric_limits<size_t>::max();

  std::string_view Name;
  size_t MinArguments;
  size_t MaxArguments;
  std::initializer_list<std::string_view> Options;  // command options beside the global ones
  int32_t Login;          // the role it logs in as (Role); roNone: it does not log in
  std::string_view Help;  // "{settings}" stands for the list of setting keys
  int (TCtlCommands::*Run)();

  static std::span<const TCtlCommand> All();
  // The command `name`; null for none.
  static const TCtlCommand* Find(std::string_view name);

  bool Takes(std::string_view option) const;
};

}  // namespace korvane
