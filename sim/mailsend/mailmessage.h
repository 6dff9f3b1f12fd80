// The RFC 5322 message that the mail program uploads: headers and a base64 text body.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

#include "mailoptions.h"

namespace korvane {

// Base64 of `bytes`; with `lineLength` > 0 a CR LF follows every `lineLength` characters
// and the last line.
std::string Base64(std::string_view bytes, size_t lineLength = 0);

// `text` for an unstructured header such as Subject. Printable ASCII that looks like no
// encoded word stays as it is; anything else becomes RFC 2047 "B" encoded words in
// `charset` of at most 75 characters, joined by CR LF and a blank (a folded header). With
// charset UTF-8 no character is split between two words. Line breaks become blanks first.
std::string EncodeHeaderText(std::string_view text, const std::string& charset);

// The whole message with CR LF line ends: Date (from `now`, local time), From, To, Cc,
// Subject, Message-ID (`messageId` without brackets), MIME headers, and `body` (the bytes of
// the text file) base64-encoded as an inline text/plain part in options.Charset. Bcc
// recipients appear in no header.
std::string BuildMailMessage(const TMailOptions& options, std::string_view subject,
                             std::string_view body, std::time_t now, const std::string& messageId);

}  // namespace korvane
