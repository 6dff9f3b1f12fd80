#include "smstext.h"

namespace korvane {
namespace {

constexpr std::string_view kDegreeSign = "\xC2\xB0";

bool IsContinuationByte(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Length of the longest prefix of `text` that has at most `limit` bytes and does not end
// inside a UTF-8 sequence. Never 0 for a non-empty text, so splitting always advances.
size_t CutLength(std::string_view text, size_t limit) {
  if (text.size() <= limit) {
    return text.size();
  }
  size_t cut = limit;
  while (cut > 0 && IsContinuationByte(text[cut])) {
    --cut;
  }
  return cut > 0 ? cut : limit;  // not UTF-8 at all: cut at the byte limit
}

}  // namespace

std::string RemoveDegreeSigns(std::string_view text) {
  // The result is kept as a stack, so that bytes joined by a removal (a stray lead byte
  // before a degree sign, then its second byte after it) cannot form a new degree sign.
  std::string result;
  result.reserve(text.size());
  for (const char c : text) {
    result.push_back(c);
    if (result.ends_with(kDegreeSign)) {
      result.resize(result.size() - kDegreeSign.size());
    }
  }
  return result;
}

std::vector<std::string> SplitSmsText(std::string_view text) {
  if (text.size() <= kSmsSingleMax) {
    return {std::string(text)};
  }
  std::vector<std::string_view> parts;
  while (!text.empty()) {
    const size_t length = CutLength(text, kSmsPartBytes);
    parts.push_back(text.substr(0, length));
    text.remove_prefix(length);
  }
  std::vector<std::string> messages;
  const std::string total = std::to_string(parts.size());
  for (size_t m = 0; m < parts.size(); ++m) {
    messages.push_back("[" + std::to_string(m + 1) + "/" + total + "] " + std::string(parts[m]));
  }
  return messages;
}

}  // namespace korvane
