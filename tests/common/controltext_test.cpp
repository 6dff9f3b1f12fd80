// Texts from elsewhere shown on a terminal or passed on: no byte of them starts a control
// sequence, and printable text passes unchanged.
#include "controltext.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

TEST(EscapeControls, EveryControlComesOutAsAnEscape) {
  const struct {
    std::string text;
    std::string shown;
  } cases[] = {
      {"plain text", "plain text"},
      {"Grüße 23.5 °C", "Grüße 23.5 °C"},
      {"line\r\nforged", "line\\r\\nforged"},
      {"tab\there", "tab\\there"},
      {"\x1b[2J\x1b]0;title\x07", "\\x1B[2J\\x1B]0;title\\x07"},  // clear screen, set title
      {std::string("nul\0byte", 8), "nul\\x00byte"},
      {"del\x7f", "del\\x7F"},
      {"\xc2\x9b"
       "31m",
       "\\xC2\\x9B31m"},           // U+009B, the one-character CSI
      {"\xc2\x85", "\\xC2\\x85"},  // U+0085, next line
      {"\x9b"
       "31m",
       "\\x9B31m"},                         // a lone CSI byte, not UTF-8
      {"\xc0\x9b", "\\xC0\\x9B"},           // an overlong form hiding an ESC-like byte
      {"\xed\xa0\x80", "\\xED\\xA0\\x80"},  // a surrogate
      {"cut \xe2\x82", "cut \\xE2\\x82"},   // a character cut short
      {"\xf0\x9f\x94\xa5 fire", "\xf0\x9f\x94\xa5 fire"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EscapeControls(c.text), c.shown) << c.shown;
  }
}

}  // namespace
}  // namespace korvane
