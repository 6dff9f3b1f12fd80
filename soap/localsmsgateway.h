// Client of the local SMS gateway application: one TCP connection per message.
#pragma once

#include <chrono>
#include <iosfwd>
#include <string>

namespace korvane {

// How long connecting and sending may take before the message counts as failed.
inline constexpr std::chrono::milliseconds kGatewayTimeout{5000};

// Returned when the gateway did not take the connection within the time-out: a host that
// drops connections would cost that time again for every further message.
inline constexpr int kGatewayUnreachable = -2;

// Sends one gateway message (gatewaymessage.h) to `address` (dotted IPv4, never looked up)
// and `port`. Writes the gateway client's progress and error texts (CR LF lines) to `out`.
// Returns 0 when every byte was sent, kGatewayUnreachable when connecting timed out, -1 for
// other failures. Blocks the calling thread for at most about twice `timeout`; any thread
// may call it.
int SendToSmsGateway(const std::string& address, int port, const std::string& number,
                     const std::string& text, std::ostream& out,
                     std::chrono::milliseconds timeout = kGatewayTimeout);

// What the local-modem SMS action does for one number: removes degree signs, splits a long
// text into numbered parts (smstext.h) and sends every part, in order, even after a failure,
// unless connecting timed out: then the rest is not tried. Returns 0 when every part was
// sent, kGatewayUnreachable after a connect time-out, -1 otherwise.
int SendLocalSms(const std::string& address, int port, const std::string& number,
                 const std::string& text, std::ostream& out,
                 std::chrono::milliseconds timeout = kGatewayTimeout);

}  // namespace korvane
