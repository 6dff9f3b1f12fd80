// The signature a webhook receiver checks: HMAC-SHA256 of the exact body under the shared
// secret, as lower-case hex, sent as "X-Korvane-Signature: sha256=<hex>".
#pragma once

#include <string>
#include <string_view>

namespace korvane {

inline constexpr char kWebhookSignatureHeader[] = "X-Korvane-Signature";

// "sha256=" followed by the 64 hex digits of the HMAC.
std::string WebhookSignature(std::string_view secret, std::string_view body);

}  // namespace korvane
