// A name or address pattern of a trap condition: '?' stands for any one character, and the
// first '*' for any run of characters. The pattern is lowered once when it is made; the text
// is compared as the caller passes it.
#pragma once

#include <string>
#include <string_view>

namespace korvane {

class TPattern {
 public:
  TPattern() = default;
  explicit TPattern(std::string_view pattern);

  // The pattern text this was made from, before lowering.
  const std::string& Source() const { return source_; }
  bool Matches(std::string_view text) const;
  // The lowered characters before the first wildcard: every text the pattern matches
  // begins with them. Empty for an empty pattern and for one that begins with a wildcard.
  std::string_view LiteralPrefix() const;

 private:
  std::string source_;
  std::string head_;  // lowered; the whole pattern when it has no '*'
  std::string tail_;  // lowered; after the first '*' (a further '*' is a plain character)
  bool hasStar_ = false;
};

// ASCII letters lowered; other bytes (UTF-8 sequences among them) unchanged.
std::string LowerAscii(std::string_view text);

}  // namespace korvane
