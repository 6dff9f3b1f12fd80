/*
 * Matches text against trap patterns that use '?' and one '*'. The constructor lowers the pattern
 * once and splits it at the first '*' into head_ and tail_. Matches then checks the head against
 * the start of the text and the tail against its end.
 */
#include "pattern.h"

namespace korvane {
namespace {

bool Agree(char textChar, char patternChar) {
  return patternChar == '?' || textChar == patternChar;
}

// The caller guarantees that text is at least as long as pattern, so text[i] stays in range.
bool AgreeAll(std::string_view text, std::string_view pattern) {
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (!Agree(text[i], pattern[i])) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::string LowerAscii(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return lowered;
}

TPattern::TPattern(std::string_view pattern) : source_(pattern) {
  const std::string lowered = LowerAscii(pattern);
  const size_t star = lowered.find('*');
  hasStar_ = star != std::string::npos;
  head_ = lowered.substr(0, star);
  if (hasStar_) {
    tail_ = lowered.substr(star + 1);
  }
}

bool TPattern::Matches(std::string_view text) const {
  // An empty pattern matches everything, the empty text included.
  if (source_.empty()) {
    return true;
  }
  if (!hasStar_) {
    return text.size() == head_.size() && AgreeAll(text, head_);
  }
  // The length check keeps the head and the tail from overlapping. For example, "a?c*.org" against
  // "abc.x.org" checks "abc" for "a?c" and ".org" for ".org".
  return text.size() >= head_.size() + tail_.size() && AgreeAll(text, head_) &&
         AgreeAll(text.substr(text.size() - tail_.size()), tail_);
}

std::string_view TPattern::LiteralPrefix() const {
  const std::string_view head = head_;
  // When there is no '?', find gives npos and the whole head is returned. The view points into
  // head_, so it lives only as long as this pattern.
  return head.substr(0, head.find('?'));
}

}  // namespace korvane
