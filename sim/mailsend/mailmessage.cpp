/*
 * Builds the text of one mail. BuildMailMessage writes the header lines in a fixed order, passes
 * the subject through EncodeHeaderText and base64-encodes the body in 76-character lines.
 * EncodeHeaderText keeps short printable ASCII as it is; anything else is cut into chunks, each
 * turned into one RFC 2047 B word with Base64 without line breaks. The anonymous helpers decide
 * whether encoding is needed, join address lists and spot UTF-8 continuation bytes.
 */
#include "mailmessage.h"

#include <cctype>
#include <vector>

namespace korvane {
namespace {

constexpr size_t kMaxEncodedWord = 75;  // RFC 2047 limit for one encoded word

bool IsContinuationByte(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

bool NeedsEncoding(std::string_view text) {
  // Text over 70 characters is encoded so it can be folded over several words. Text holding "=?"
  // is encoded so that a reader cannot take it for an encoded word.
  if (text.size() > 70 || text.find("=?") != std::string_view::npos) {
    return true;
  }
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte > 0x7E) {
      return true;
    }
  }
  return false;
}

std::string JoinList(const std::vector<std::string>& addresses) {
  std::string joined;
  for (const std::string& address : addresses) {
    joined += (joined.empty() ? "" : ", ") + address;
  }
  return joined;
}

std::string CaseInsensitiveUpper(std::string text) {
  for (char& c : text) {
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return text;
}

}  // namespace

std::string Base64(std::string_view bytes, size_t lineLength) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string encoded;
  size_t column = 0;
  auto put = [&](char c) {
    encoded.push_back(c);
    if (lineLength > 0 && ++column == lineLength) {
      encoded += "\r\n";
      column = 0;
    }
  };
  // Three input bytes give four characters; bytes past the end count as zero, and their characters
  // become '='. Example: "M" (0x4D) gives group 0x4D0000 and indices 19 and 16, so "TQ==". Empty
  // input gives an empty string.
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t group = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
    if (i + 1 < bytes.size()) {
      group |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    }
    if (i + 2 < bytes.size()) {
      group |= static_cast<unsigned char>(bytes[i + 2]);
    }
    put(kAlphabet[(group >> 18) & 63]);
    put(kAlphabet[(group >> 12) & 63]);
    put(i + 1 < bytes.size() ? kAlphabet[(group >> 6) & 63] : '=');
    put(i + 2 < bytes.size() ? kAlphabet[group & 63] : '=');
  }
  if (lineLength > 0 && column > 0) {
    encoded += "\r\n";
  }
  return encoded;
}

std::string EncodeHeaderText(std::string_view text, const std::string& charset) {
  std::string oneLine(text);
  for (char& c : oneLine) {
    if (c == '\r' || c == '\n') {
      c = ' ';
    }
  }
  if (!NeedsEncoding(oneLine)) {
    return oneLine;
  }
  const bool utf8 = CaseInsensitiveUpper(charset) == "UTF-8";
  const std::string prefix = "=?" + charset + "?B?";
  // Two characters are kept for the closing "?=". With charset "UTF-8" the prefix is 10
  // characters, room is 63 and chunkBytes is 15 * 3 = 45, whose 60 base64 characters make a
  // 72-character word.
  const size_t room = kMaxEncodedWord - prefix.size() - 2;
  const size_t chunkBytes = room / 4 * 3;  // input bytes whose base64 fits in one word
  std::string encoded;
  std::string_view rest = oneLine;
  while (!rest.empty()) {
    size_t length = std::min(chunkBytes, rest.size());
    if (utf8 && length < rest.size()) {
      // rest[length] is the first byte of the next chunk; stepping back while it is a continuation
      // byte moves the cut to the start of a character.
      while (length > 0 && IsContinuationByte(rest[length])) {
        --length;
      }
      if (length == 0) {
        // Falling back to the full chunk keeps the loop moving when the bytes are all continuation
        // bytes.
        length = std::min(chunkBytes, rest.size());  // not UTF-8 after all
      }
    }
    encoded += (encoded.empty() ? "" : "\r\n ") + prefix + Base64(rest.substr(0, length)) + "?=";
    rest.remove_prefix(length);
  }
  return encoded;
}

std::string BuildMailMessage(const TMailOptions& options, std::string_view subject,
                             std::string_view body, std::time_t now, const std::string& messageId) {
  std::tm local{};
  ::localtime_r(&now, &local);
  char date[64];
  // The C locale (never changed here) gives the English day and month names RFC 5322 wants.
  std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S %z", &local);
  std::string message = std::string("Date: ") + date + "\r\n";
  message += "From: " + options.From + "\r\n";
  if (!options.To.empty()) {
    message += "To: " + JoinList(options.To) + "\r\n";
  }
  if (!options.Cc.empty()) {
    message += "Cc: " + JoinList(options.Cc) + "\r\n";
  }
  message += "Subject: " + EncodeHeaderText(subject, options.Charset) + "\r\n";
  message += "Message-ID: <" + messageId + ">\r\n";
  message += "MIME-Version: 1.0\r\n";
  message += "Content-Type: text/plain; charset=\"" + options.Charset + "\"\r\n";
  message += "Content-Transfer-Encoding: base64\r\n";
  message += "Content-Disposition: inline\r\n";
  message += "\r\n";
  message += Base64(body, 76);
  return message;
}

}  // namespace korvane
