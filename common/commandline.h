// Splitting a parameter text into program arguments, the way a user types them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace korvane {

// Splits `text` at blanks (space, tab, CR, LF) into arguments. Double quotes group text
// with blanks and a backslash inside them escapes a double quote or a backslash (any other
// backslash stays as it is); single quotes group text with nothing escaped; quoted and
// unquoted pieces that touch form one argument, so "" gives an empty argument. A quote left
// open runs to the end of the text. Nothing is expanded: $, `, ;, *, ~ are plain characters.
std::vector<std::string> SplitArguments(std::string_view text);

// `text` as one word of a POSIX shell command that the shell takes literally: in single
// quotes, each single quote written as '\''. Zero bytes, which no shell word can hold, are
// left out.
std::string ShellQuote(std::string_view text);

}  // namespace korvane
