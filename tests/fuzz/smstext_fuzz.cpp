// SMS parts always carry the whole text in order, within the byte limits and on character
// boundaries; gateway messages read back as written; argument splitting survives any text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "commandline.h"
#include "gatewaymessage.h"
#include "smstext.h"

namespace {

void Check(bool condition) {
  if (!condition) {
    std::abort();
  }
}

// UTF-8 continuation bytes have 10 as their top two bits; for example 0xB0 & 0xC0 gives 0x80.
bool IsContinuationByte(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

void CheckSmsParts(std::string_view text) {
  const std::string prepared = korvane::RemoveDegreeSigns(text);
  // "\xC2\xB0" is the UTF-8 degree sign, and none may remain after preparation.
  Check(prepared.find("\xC2\xB0") == std::string::npos);
  const auto messages = korvane::SplitSmsText(prepared);
  // Text that fits one message is sent as it is, with no part prefix.
  if (prepared.size() <= korvane::kSmsSingleMax) {
    Check(messages.size() == 1 && messages[0] == prepared);
    return;
  }
  // Every part names the total count; for example, three parts start with "[1/3] ", "[2/3] " and
  // "[3/3] ".
  const std::string total = std::to_string(messages.size());
  std::string joined;
  size_t previous = 0;
  for (size_t m = 0; m < messages.size(); ++m) {
    const std::string prefix = "[" + std::to_string(m + 1) + "/" + total + "] ";
    Check(messages[m].compare(0, prefix.size(), prefix) == 0);
    const std::string_view body = std::string_view(messages[m]).substr(prefix.size());
    Check(!body.empty() && body.size() <= korvane::kSmsPartBytes);
    // A part may start inside a character only when the one before could not be shortened.
    Check(m == 0 || !IsContinuationByte(body[0]) || previous == korvane::kSmsPartBytes);
    // The length of this body decides whether the next part may start inside a character.
    previous = body.size();
    joined += body;
  }
  // Joining the bodies must give back the prepared text, so nothing is lost, doubled or reordered.
  Check(joined == prepared);
}

void CheckGatewayMessage(std::string_view data) {
  korvane::TGatewaySms sms;
  const int used = korvane::DecodeGatewayMessage(data, sms);
  // Decoding arbitrary bytes may fail, but it must never report more bytes used than it was given.
  Check(used <= static_cast<int>(data.size()));
  // The first 20 bytes serve as the number and up to kGatewayMaxText following bytes as the text,
  // both taken from the fuzz input.
  const std::string_view number = data.substr(0, 20);
  const std::string_view text = data.substr(number.size(), korvane::kGatewayMaxText);
  const std::string message = korvane::EncodeGatewayMessage(number, text);
  Check(korvane::DecodeGatewayMessage(message, sms) == static_cast<int>(message.size()));
  // The decoded number is the field cut to kGatewayNumberBytes and then at its first NUL byte.
  const std::string_view field = number.substr(0, korvane::kGatewayNumberBytes);
  Check(sms.Number == field.substr(0, field.find('\0')) && sms.Text == text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  CheckSmsParts(text);
  CheckGatewayMessage(text);
  // No argument may be longer than the whole input.
  for (const std::string& argument : korvane::SplitArguments(text)) {
    Check(argument.size() <= size);
  }
  return 0;
}
