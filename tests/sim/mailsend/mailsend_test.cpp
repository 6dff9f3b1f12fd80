/*
 * Unit tests for the mail program's command-line parser, header encoder and message builder. Each
 * test extends kMinimal, a complete command line. ParseMailOptions fills a TMailOptions and
 * returns an empty string on success or the exact error text otherwise, and its second argument
 * supplies a password from the environment. BuildMailMessage turns parsed options, a subject, a
 * body and a message ID into headers and a base64 body.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mailmessage.h"
#include "mailoptions.h"

namespace korvane {
namespace {

// The recipient list shows that spaces and empty items are dropped: two addresses remain. The
// attachment shows that the file name may itself contain a comma, because the parsed body file
// keeps the comma.
const std::vector<std::string> kMinimal = {
    "-smtp", "127.0.0.1",   "-port", "2525", "-f",      "a@x",
    "-t",    " b@x , c@x,", "+cc",   "+bcc", "-attach", "/d/e,f.txt,text/plain,i"};

TEST(ParseMailOptions, ReadsTheCommandLineTheScriptWrites) {
  std::vector<std::string> arguments = kMinimal;
  // -bcc after +bcc fills the Bcc list. -auth with -user and no -pass takes the password passed in
  // as the environment value.
  arguments.insert(arguments.end(), {"-cs", "UTF-8", "-auth", "-user", "u", "-bcc", "d@x"});
  TMailOptions options;
  ASSERT_EQ(ParseMailOptions(arguments, "from-env", options), "");
  EXPECT_EQ(options.Port, 2525);
  EXPECT_EQ(options.To, (std::vector<std::string>{"b@x", "c@x"}));
  EXPECT_EQ(options.Bcc, std::vector<std::string>{"d@x"});
  EXPECT_EQ(options.BodyFile, "/d/e,f.txt");
  EXPECT_TRUE(options.Auth);
  EXPECT_EQ(options.Password, "from-env");
  // A password on the command line wins over the environment.
  arguments.insert(arguments.end(), {"-pass", "given"});
  TMailOptions withPass;
  ASSERT_EQ(ParseMailOptions(arguments, "from-env", withPass), "");
  EXPECT_EQ(withPass.Password, "given");
}

TEST(ParseMailOptions, RefusesWhatCannotBeSent) {
  struct Case {
    std::vector<std::string> extra;
    const char* error;
  } cases[] = {
      {{"-x"}, "unknown option -x"},
      {{"-port", "0"}, "bad number for -port: 0"},
      {{"-t", " , "}, "no recipient (-t)"},
      {{"-attach", "/d/e.txt,text/html,i"},
       "only an inline text/plain attachment (\"FILE,text/plain,i\") is supported: "
       "/d/e.txt,text/html,i"},
      {{"-auth"}, "-auth needs -user"},
      {{"-cc", "x@y\r\nBcc: evil@z"}, "line break in an address or the character set"},
      {{"-f"}, "option -f needs a value"},
  };
  // Each case is appended to kMinimal, so only the extra options make the line fail. A second -t
  // replaces the first, which is how " , " leaves no recipient at all. A null environment password
  // means none is given.
  for (const auto& c : cases) {
    std::vector<std::string> arguments = kMinimal;
    arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
    TMailOptions options;
    EXPECT_EQ(ParseMailOptions(arguments, nullptr, options), c.error) << c.extra[0];
  }
}

TEST(EncodeHeaderText, KeepsPlainAsciiAndEncodesTheRestInShortWords) {
  EXPECT_EQ(EncodeHeaderText("Alarm on box 3", "UTF-8"), "Alarm on box 3");
  EXPECT_EQ(EncodeHeaderText("25 °C", "UTF-8"), "=?UTF-8?B?MjUgwrBD?=");
  // CR and LF are each turned into a space, so the text stays on one header line: "a\r\nBcc: x"
  // becomes "a  Bcc: x" with two spaces.
  EXPECT_EQ(EncodeHeaderText("a\r\nBcc: x", "UTF-8"), "a  Bcc: x");
  // 30 two-byte characters do not fit one word; no character is split between words.
  std::string longText;
  // Each č is two bytes, 60 bytes in all. The first word takes 44 bytes, 22 whole characters, and
  // the remaining 16 bytes go into a second word on a folded continuation line that starts with CR
  // LF and a space.
  for (int i = 0; i < 30; ++i) {
    longText += "č";
  }
  const std::string encoded = EncodeHeaderText(longText, "UTF-8");
  EXPECT_EQ(encoded, "=?UTF-8?B?" + Base64(longText.substr(0, 44)) + "?=\r\n =?UTF-8?B?" +
                         Base64(longText.substr(44)) + "?=");
}

TEST(BuildMailMessage, HasTheHeadersAndABase64Body) {
  TMailOptions options;
  ASSERT_EQ(ParseMailOptions(kMinimal, nullptr, options), "");
  options.Bcc = {"hidden@x"};
  options.Charset = "UTF-8";
  // The body is given with CR LF line ends. The expected Message-ID puts the given ID between
  // angle brackets.
  const std::string message = BuildMailMessage(options, "Subj", "line\r\n", 0, "1.2.abc@x");
  // The header part runs up to and including the CR LF that ends the last header, leaving out the
  // blank line.
  const std::string headers = message.substr(0, message.find("\r\n\r\n") + 2);
  EXPECT_EQ(headers.substr(0, 6), "Date: ");
  EXPECT_NE(headers.find("\r\nFrom: a@x\r\nTo: b@x, c@x\r\nSubject: Subj\r\n"
                         "Message-ID: <1.2.abc@x>\r\nMIME-Version: 1.0\r\n"
                         "Content-Type: text/plain; charset=\"UTF-8\"\r\n"
                         "Content-Transfer-Encoding: base64\r\n"),
            std::string::npos)
      << headers;
  // Bcc recipients never appear in the headers. The body after the blank line is the base64 of the
  // whole body followed by CR LF.
  EXPECT_EQ(headers.find("hidden"), std::string::npos);
  EXPECT_EQ(message.substr(headers.size() + 2), Base64("line\r\n") + "\r\n");
}

}  // namespace
}  // namespace korvane
