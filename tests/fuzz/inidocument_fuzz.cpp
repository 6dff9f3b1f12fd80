// Any text parses; setting a key changes that key only and reads back as set.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "inidocument.h"
#include "teaauth.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  korvane::TIniDocument document(text);
  const auto password = document.Find("GENERAL", "Password");
  // The port is read under a lowercase section name but compared below with a lookup under
  // "GENERAL", so both spellings of the section must give the same answer.
  const auto port = document.Find("general", "SnmpPort");

  if (!document.Set("GENERAL", "SmtpServer", "  mail \"server\" ")) {
    std::abort();
  }
  // Parsing the written text again checks the output itself: the set value, with its spaces and
  // quotes, must come back exactly, and the other keys unchanged.
  const korvane::TIniDocument reread(document.Text());
  if (reread.Find("GENERAL", "SmtpServer") != "  mail \"server\" " ||
      reread.Find("GENERAL", "Password") != password ||
      reread.Find("GENERAL", "SnmpPort") != port) {
    std::abort();
  }
  korvane::Base64Decode(text);
  return 0;
}
