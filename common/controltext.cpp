/*
 * Escapes text for display by walking it one UTF-8 sequence at a time. Utf8Length checks and
 * decodes the sequence at the current position. EscapeControls copies printable sequences whole,
 * writes CR, LF and TAB as short escapes, and writes every other control or invalid byte as \xHH.
 * An invalid lead advances by one byte only, so each byte after it is checked again.
 */
#include "controltext.h"

#include <cstdint>
#include <cstdio>

namespace korvane {
namespace {

void AppendHex(std::string& out, uint8_t byte) {
  // "\xHH" takes four characters plus the terminating zero.
  char hex[5];
  std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned>(byte));
  out += hex;
}

// The length of the valid UTF-8 sequence that starts at `at` (1..4), or 0 when it is not one.
size_t Utf8Length(std::string_view text, size_t at, uint32_t& codePoint) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[at + i]); };
  const uint8_t lead = byte(0);
  size_t length = 0;
  uint32_t minimum = 0;
  // A lone continuation byte such as 0x80, or a byte from 0xF8 up, matches no lead pattern and
  // yields 0.
  if (lead < 0x80) {
    codePoint = lead;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2;
    codePoint = lead & 0x1F;
    minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    codePoint = lead & 0x0F;
    minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    codePoint = lead & 0x07;
    minimum = 0x10000;
  } else {
    return 0;
  }
  // Checked before any continuation byte is read, so a sequence cut off by the end of the text is
  // invalid.
  if (at + length > text.size()) {
    return 0;
  }
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) {
      return 0;
    }
    codePoint = (codePoint << 6) | (byte(i) & 0x3F);
  }
  // Overlong forms, surrogates and numbers past Unicode hide characters from simple filters.
  if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
    // For example, C0 80 decodes to 0, which is below the minimum 0x80, so each of the two bytes
    // is escaped as \xC0\x80.
    return 0;
  }
  return length;
}

}  // namespace

std::string EscapeControls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t at = 0;
  while (at < text.size()) {
    uint32_t codePoint = 0;
    const size_t length = Utf8Length(text, at, codePoint);
    if (length == 0) {
      AppendHex(out, static_cast<uint8_t>(text[at]));
      ++at;
      continue;
    }
    // A C1 control such as U+0085 arrives as bytes C2 85 and is escaped per byte as \xC2\x85.
    const bool control = codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F);
    if (!control) {
      out.append(text.substr(at, length));
    } else if (codePoint == '\r') {
      out += "\\r";
    } else if (codePoint == '\n') {
      out += "\\n";
    } else if (codePoint == '\t') {
      out += "\\t";
    } else {
      for (size_t i = 0; i < length; ++i) {
        AppendHex(out, static_cast<uint8_t>(text[at + i]));
      }
    }
    at += length;
  }
  return out;
}

}  // namespace korvane
