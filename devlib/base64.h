// Base64 (RFC 4648, with padding) for HTTP Basic credentials.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmarapi {

std::string Base64Encode(std::string_view bytes);

// Decoded bytes, or nothing when `text` is not valid padded base64.
std::optional<std::string> Base64Decode(std::string_view text);

}  // namespace velmarapi
