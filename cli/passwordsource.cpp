/*
 * Reads the login password from one of three sources, preferring the first that applies: the first
 * line of a file, the environment variable, then a no-echo prompt on /dev/tty. ReadLoginPassword
 * tries the sources in that order and falls back to PromptSecret. Line ends are stripped from the
 * file line and from typed input, but not from the variable's value.
 */
#include "passwordsource.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace korvane {
namespace {

// Removes every trailing \n and \r, so a password file saved with CRLF line ends gives the same
// password as one with LF.
void StripLineEnd(std::string& text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
    text.pop_back();
  }
}

}  // namespace

std::optional<std::string> PromptSecret(const std::string& prompt) {
  // Opens the terminal itself rather than stdin/stdout, so the prompt still works when those are
  // redirected; O_NOCTTY keeps it from becoming the controlling terminal.
  const int tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (tty < 0) {
    return std::nullopt;
  }
  termios saved{};
  // When the attributes cannot be read the prompt still runs, but the typed text is echoed.
  const bool canHide = ::tcgetattr(tty, &saved) == 0;
  if (canHide) {
    termios hidden = saved;
    hidden.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // ECHONL still echoes the newline, so the cursor moves on after Enter while the password stays
    // hidden.
    hidden.c_lflag |= ECHONL;
    ::tcsetattr(tty, TCSAFLUSH, &hidden);
  }
  [[maybe_unused]] const ssize_t shown = ::write(tty, prompt.data(), prompt.size());
  std::string line;
  char c = 0;
  // Reading stops at newline, end of input or a read error; an empty line gives an empty password,
  // not nullopt.
  while (::read(tty, &c, 1) == 1 && c != '\n') {
    line.push_back(c);
  }
  if (canHide) {
    ::tcsetattr(tty, TCSAFLUSH, &saved);
  }
  ::close(tty);
  StripLineEnd(line);
  return line;
}

std::optional<std::string> ReadLoginPassword(const std::optional<std::string>& file,
                                             bool asOperator, std::string& error) {
  if (file) {
    std::ifstream in(*file, std::ios::binary);
    std::string line;
    if (!in || !std::getline(in, line)) {
      error = "cannot read the password file " + *file;
      return std::nullopt;
    }
    StripLineEnd(line);
    return line;
  }
  // A variable that is set but empty gives an empty password; it does not fall through to the
  // prompt.
  if (const char* value = std::getenv(kPasswordVariable); value != nullptr) {
    return std::string(value);
  }
  if (auto typed =
          PromptSecret(asOperator ? "Korvane operator password: " : "Korvane service password: ")) {
    return typed;
  }
  error = std::string("no password: no terminal to ask on; set ") + kPasswordVariable +
          " or use --password-file FILE";
  return std::nullopt;
}

}  // namespace korvane
