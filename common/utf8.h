// UTF-8 checks for texts that come from outside (trap fields, device names) and go where only
// well-formed UTF-8 is allowed (JSON documents, MQTT topics).
#pragma once

#include <cstddef>
#include <string_view>

namespace korvane {

// Length of the UTF-8 sequence that starts at `text[i]`, or 0 when it is not well formed
// (overlong forms, surrogates and code points above U+10FFFF included). ASCII bytes are 1.
size_t Utf8SequenceLength(std::string_view text, size_t i);

}  // namespace korvane
