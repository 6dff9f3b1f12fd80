/*
 * Turns a typed parameter text into an argument list, and quotes text back for a POSIX shell.
 * SplitArguments scans the text once, collecting characters into the current argument until an
 * unquoted blank ends it. Quotes only change how the characters between them are copied.
 */
#include "commandline.h"

namespace korvane {
namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace

std::vector<std::string> SplitArguments(std::string_view text) {
  std::vector<std::string> arguments;
  std::string current;
  bool inArgument = false;  // true once a character or a pair of quotes started an argument
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (IsBlank(c)) {
      if (inArgument) {
        arguments.push_back(std::move(current));
        current.clear();
        inArgument = false;
      }
      ++i;
      continue;
    }
    // This is set before the quote handling, so '' or "" still yields an empty argument when a
    // blank or the end follows.
    inArgument = true;
    if (c == '\'') {
      const size_t end = text.find('\'', i + 1);
      const size_t stop = end == std::string_view::npos ? text.size() : end;
      current.append(text.substr(i + 1, stop - i - 1));
      // An unclosed single quote takes the rest of the text and ends the scan.
      i = end == std::string_view::npos ? text.size() : end + 1;
    } else if (c == '"') {
      for (++i; i < text.size() && text[i] != '"'; ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == '"' || text[i + 1] == '\\')) {
          ++i;
        }
        current.push_back(text[i]);
      }
      ++i;  // the closing quote, or past the end when it is missing
    } else {
      current.push_back(c);
      ++i;
    }
  }
  if (inArgument) {
    arguments.push_back(std::move(current));
  }
  return arguments;
}

std::string ShellQuote(std::string_view text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
      // Closes the quote, adds an escaped quote and reopens, so it's becomes 'it'\''s'.
      quoted += "'\\''";
    } else if (c != '\0') {
      quoted.push_back(c);
    }
  }
  quoted.push_back('\'');
  return quoted;
}

}  // namespace korvane
