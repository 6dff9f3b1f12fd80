// Hands one finished message to an SMTP server with libcurl.
#pragma once

#include <string>

#include "mailoptions.h"

namespace korvane {

// Envelope sender from -f: the address inside <...> when there is one, else the text.
std::string EnvelopeAddress(const std::string& address);

// Sends `message` (RFC 5322, CR LF lines) from options.From to every To, Cc and Bcc
// recipient, logging in and switching to TLS as the options ask. Returns "" when the server
// took the mail, else a one-line error message. Blocks; uses only its own curl handle.
std::string SendBySmtp(const TMailOptions& options, const std::string& message);

}  // namespace korvane
