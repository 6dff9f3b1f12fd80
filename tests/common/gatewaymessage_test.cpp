/*
 * Checks the gateway SMS wire format: a four-byte little-endian total length, a 16-byte number
 * field padded with zeros, then the text. It also checks what DecodeGatewayMessage returns: 0 for
 * an incomplete buffer, the consumed byte count for a whole message, and -1 for a length it
 * refuses.
 */
#include <string>

#include <gtest/gtest.h>

#include "gatewaymessage.h"

namespace korvane {
namespace {

TEST(GatewayMessage, HasLengthSixteenByteNumberAndText) {
  const std::string message = EncodeGatewayMessage("+420123", "Hi");
  EXPECT_EQ(message, std::string("\x16\0\0\0+420123\0\0\0\0\0\0\0\0\0Hi", 22));
  // A 20-digit number is cut to 16 bytes with no terminator.
  const std::string cut = EncodeGatewayMessage("12345678901234567890", "x");
  EXPECT_EQ(cut.substr(4, 17), "1234567890123456x");
  // The length field is little-endian over all four bytes.
  const std::string big = EncodeGatewayMessage("1", std::string(4096, 'a'));
  // 4096 text bytes plus 20 header bytes make 4116, which is 0x1014.
  EXPECT_EQ(big.substr(0, 4), std::string("\x14\x10\0\0", 4));
}

TEST(GatewayMessage, DecodesWhatWasEncodedAndRefusesImpossibleLengths) {
  const std::string message = EncodeGatewayMessage("12345678901234567890", "text\nwith ° sign");
  TGatewaySms sms;
  // Every proper prefix, the empty one included, asks for more bytes rather than failing.
  for (size_t partial = 0; partial < message.size(); ++partial) {
    ASSERT_EQ(DecodeGatewayMessage(message.substr(0, partial), sms), 0) << partial;
  }
  // Bytes after the message are left unread; the result counts only its own bytes.
  ASSERT_EQ(DecodeGatewayMessage(message + "next", sms), static_cast<int>(message.size()));
  EXPECT_EQ(sms.Number, "1234567890123456");
  EXPECT_EQ(sms.Text, "text\nwith ° sign");
  // A length of 19 is below the 20 bytes of length and number fields. 4097 text bytes exceed the
  // 4096 still accepted.
  EXPECT_EQ(DecodeGatewayMessage(std::string("\x13\0\0\0", 4), sms), -1);
  EXPECT_EQ(DecodeGatewayMessage(EncodeGatewayMessage("1", std::string(4097, 'a')), sms), -1);
  EXPECT_GT(DecodeGatewayMessage(EncodeGatewayMessage("1", std::string(4096, 'a')), sms), 0);
}

}  // namespace
}  // namespace korvane
