/*
 * Holds INI text as a list of lines, so values can be read and changed while comments, blank
 * lines, order and line ending are kept. The constructor splits the text into lines. FindSection
 * returns a section's range of lines and FindKey finds a key line within that range, both ignoring
 * letter case. Find reads a value and Set changes or adds one. Text joins the lines again using
 * the line end detected in the constructor.
 */
#include "inidocument.h"

#include <algorithm>
#include <cctype>

namespace korvane {
namespace {

// A stray CR (a line that ended in CR CR LF) counts as a blank too.
constexpr std::string_view kBlanks = " \t\r";

// A text of blanks only returns empty here, before find_last_not_of is used.
std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) {
    return {};
  }
  const auto last = text.find_last_not_of(kBlanks);
  // "  a b \t" gives "a b".
  return text.substr(first, last - first + 1);
}

bool SameName(std::string_view a, std::string_view b) {
  // The four-iterator equal also compares lengths, so a prefix never matches.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

// The name of a "[name]" line, or nullopt for any other line.
std::optional<std::string_view> SectionName(std::string_view line) {
  const std::string_view trimmed = Trim(line);
  // Only the first ']' ends the name, and anything after it is ignored: "[Gen] ; note" gives
  // "Gen", and "[]" gives an empty name.
  if (trimmed.size() < 2 || trimmed.front() != '[') {
    return std::nullopt;
  }
  const auto close = trimmed.find(']');
  if (close == std::string_view::npos) {
    return std::nullopt;
  }
  return Trim(trimmed.substr(1, close - 1));
}

bool IsComment(std::string_view line) {
  const std::string_view trimmed = Trim(line);
  // A comment begins with ';' or '#' after any leading blanks.
  return !trimmed.empty() && (trimmed.front() == ';' || trimmed.front() == '#');
}

bool HasLineBreakOrZero(std::string_view text) {
  // The explicit length of 3 puts the zero byte into the set; a plain literal would end at it.
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

bool ValidSectionName(std::string_view name) {
  // A name with outer blanks would not match after Trim when read back, and a ']' would end the
  // section name early.
  return !Trim(name).empty() && Trim(name) == name && name.find(']') == std::string_view::npos &&
         !HasLineBreakOrZero(name);
}

bool ValidKeyName(std::string_view name) {
  // The empty test comes first so that front() is never called on an empty name. A leading '['
  // would look like a section, ';' or '#' like a comment, and '=' would split the key.
  return !Trim(name).empty() && Trim(name) == name && name.find('=') == std::string_view::npos &&
         name.front() != '[' && name.front() != ';' && name.front() != '#' &&
         !HasLineBreakOrZero(name);
}

std::string_view Unquote(std::string_view value) {
  // Only one outer pair of quotes is removed: "\"a\"" gives a, and quotes inside stay.
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

std::string Quoted(std::string_view value) {
  // Quotes protect outer blanks, which Trim would drop on reading, and a value that is itself
  // quoted, which Unquote would strip. " x" is stored as "\" x\"", and "\"y\"" reads back
  // unchanged.
  const bool needsQuotes = Trim(value) != value || Unquote(value) != value;
  return needsQuotes ? "\"" + std::string(value) + "\"" : std::string(value);
}

}  // namespace

TIniDocument::TIniDocument(std::string_view text) {
  const auto firstBreak = text.find('\n');
  // Only the first line decides the line end. Every line is written back with it; without a CR
  // there, lineEnd_ keeps its initial value.
  if (firstBreak != std::string_view::npos && firstBreak > 0 && text[firstBreak - 1] == '\r') {
    lineEnd_ = "\r\n";
  }
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // The CR is removed so that lines_ holds no line-end characters.
    if (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    lines_.emplace_back(line);
    // A final '\n' leaves nothing behind, so "a\nb\n" and "a\nb" both give lines a and b; Text
    // puts the end back on every line.
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
  }
}

std::optional<TIniDocument::Span> TIniDocument::FindSection(std::string_view section) const {
  for (size_t i = 0; i < lines_.size(); ++i) {
    const auto name = SectionName(lines_[i]);
    // The first section with a matching name wins; later duplicates are never searched.
    if (name && SameName(*name, section)) {
      size_t end = i + 1;
      while (end < lines_.size() && !SectionName(lines_[end])) {
        ++end;
      }
      // The span leaves out the header line and ends at the next section line or at the end of the
      // lines.
      return Span{i + 1, end};
    }
  }
  return std::nullopt;
}

std::optional<size_t> TIniDocument::FindKey(const Span& span, std::string_view key) const {
  for (size_t i = span.begin; i < span.end; ++i) {
    const std::string& line = lines_[i];
    const auto equals = line.find('=');
    // Comment lines are skipped, so "; a=b" is not a key. The name ends at the first '=', so a
    // value may contain '='.
    if (equals != std::string::npos && !IsComment(line) &&
        SameName(Trim(std::string_view(line).substr(0, equals)), key)) {
      return i;
    }
  }
  return std::nullopt;
}

std::optional<std::string> TIniDocument::Find(std::string_view section,
                                              std::string_view key) const {
  const auto span = FindSection(section);
  if (!span) {
    return std::nullopt;
  }
  const auto line = FindKey(*span, key);
  if (!line) {
    return std::nullopt;
  }
  const std::string_view text = lines_[*line];
  // The value is trimmed, then one pair of quotes is removed: Port = "80 " gives "80 ".
  return std::string(Unquote(Trim(text.substr(text.find('=') + 1))));
}

bool TIniDocument::Set(std::string_view section, std::string_view key, std::string_view value) {
  // Invalid names, or a value that would break the line, return false and change nothing.
  if (!ValidSectionName(section) || !ValidKeyName(key) || HasLineBreakOrZero(value)) {
    return false;
  }
  const std::string quoted = Quoted(value);
  const auto span = FindSection(section);
  if (!span) {
    // A blank line separates the new section from earlier text unless the last line is blank
    // already.
    if (!lines_.empty() && !Trim(lines_.back()).empty()) {
      lines_.emplace_back();
    }
    lines_.push_back("[" + std::string(section) + "]");
    lines_.push_back(std::string(key) + "=" + quoted);
    return true;
  }
  if (const auto line = FindKey(*span, key)) {
    // Keep the spelling of the name that is already there.
    const std::string& old = lines_[*line];
    // Blanks around the old name are dropped: "  snmpPort =1" set to 162 becomes "snmpPort=162".
    lines_[*line] =
        std::string(Trim(std::string_view(old).substr(0, old.find('=')))) + "=" + quoted;
    return true;
  }
  // After the last non-blank line of the section, so blank lines stay between sections.
  size_t insertAt = span->begin;
  for (size_t i = span->begin; i < span->end; ++i) {
    if (!Trim(lines_[i]).empty()) {
      insertAt = i + 1;
    }
  }
  // When the section holds only blank lines, insertAt stays at begin and the key goes right under
  // the header.
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insertAt),
                std::string(key) + "=" + quoted);
  return true;
}

std::string TIniDocument::Text() const {
  std::string text;
  for (const auto& line : lines_) {
    // Every line gets a line end, the last one too.
    text += line;
    text += lineEnd_;
  }
  return text;
}

}  // namespace korvane
