// Where korvanectl takes the login password from: a file named by --password-file, the
// KORVANE_PASSWORD environment variable, or a prompt on the terminal without echo. Never
// from the command line, where every user of the machine could read it.
#pragma once

#include <optional>
#include <string>

namespace korvane {

inline constexpr char kPasswordVariable[] = "KORVANE_PASSWORD";

// The password, or nullopt with `error` set. `file`: the --password-file value, if any;
// `asOperator`: the prompt asks for the operator password.
std::optional<std::string> ReadLoginPassword(const std::optional<std::string>& file,
                                             bool asOperator, std::string& error);
// Asks `prompt` on the terminal without echo; nullopt when there is no terminal.
std::optional<std::string> PromptSecret(const std::string& prompt);

}  // namespace korvane
