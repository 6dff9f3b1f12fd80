// The text of an INI file as lines, with lookup and single-key replacement.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

// Pure and file-free: TIniFile reads and writes the file around it. Section and key names
// compare without regard to ASCII case; the first section and the first key of a name win,
// as in Windows INI files. Every line that a change does not concern keeps its bytes.
// A value object; not shared between threads.
class TIniDocument {
 public:
  explicit TIniDocument(std::string_view text = {});

  // Value of `key` in `section`, blanks around it removed and one pair of enclosing double
  // quotes taken off; nullopt when the section or the key does not exist.
  std::optional<std::string> Find(std::string_view section, std::string_view key) const;

  // Sets `key` in `section` to `value`, replacing its line or adding it at the end of the
  // section (a missing section is added at the end of the text). A value that would not
  // read back as it stands (blanks at either end, enclosing quotes) is written in quotes.
  // False, with nothing changed, for a name that an INI line cannot carry or a value with
  // a line break or a zero byte: such a value would add lines of its own to the file.
  bool Set(std::string_view section, std::string_view key, std::string_view value);

  // The whole text, every line ended by the line end the text used first (LF for a new text).
  std::string Text() const;

 private:
  struct Span {
    size_t begin;  // first line of the section body
    size_t end;    // one past its last line
  };
  std::optional<Span> FindSection(std::string_view section) const;
  std::optional<size_t> FindKey(const Span& span, std::string_view key) const;

  std::vector<std::string> lines_;  // without line ends
  std::string lineEnd_ = "\n";
};

}  // namespace korvane
