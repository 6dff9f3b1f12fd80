// Preparing an SMS text for sending: what both SMS actions do before their way out.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

// A text longer than this many bytes is sent in several parts.
inline constexpr size_t kSmsSingleMax = 155;
// Bytes of the text carried by one part (before its "[m/N] " prefix).
inline constexpr size_t kSmsPartBytes = 149;

// `text` with every degree sign (U+00B0) removed: "25 °C" becomes "25 C".
std::string RemoveDegreeSigns(std::string_view text);

// The messages that carry `text` (already prepared by RemoveDegreeSigns): the text itself
// when it has at most kSmsSingleMax bytes, else parts of at most kSmsPartBytes bytes, each
// sent as "[m/N] " and the part. A part ends on a UTF-8 character boundary, so a character
// is never torn between two messages (a part may then be a few bytes shorter). An empty
// text gives one empty message.
std::vector<std::string> SplitSmsText(std::string_view text);

}  // namespace korvane
