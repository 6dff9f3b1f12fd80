// korvanectl's command line and the rules-file form of its show/export/add/change.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ctloptions.h"
#include "outaction.h"
#include "recordtypes.h"
#include "rule.h"
#include "rulexml.h"

namespace korvane {
namespace {

// Options may come before or after the command word and its arguments, and a value may follow as
// the next argument or after '='.
TEST(CtlOptions, GlobalAndCommandOptionsAnywhere) {
  std::string error;
  const auto options =
      TCtlOptions::Parse({"--port", "4000", "test", "7", "--state=normal", "--ip", "127.0.0.9",
                          "--address", "127.0.0.2", "--timeout", "3", "--yes"},
                         error);
  ASSERT_TRUE(options) << error;
  EXPECT_EQ(options->Command, "test");
  // Each option consumed its own value, so only "7" remains as an argument.
  EXPECT_EQ(options->Arguments, std::vector<std::string>{"7"});
  // Port, Address, TimeoutSeconds and TestIp hold values only when given, hence the dereferences;
  // State and Yes are plain values.
  EXPECT_EQ(*options->Port, 4000);
  EXPECT_EQ(*options->Address, "127.0.0.2");
  EXPECT_EQ(*options->TimeoutSeconds, 3);
  EXPECT_EQ(options->State, "normal");
  EXPECT_EQ(*options->TestIp, "127.0.0.9");
  EXPECT_TRUE(options->Yes);
}

// Each case must fail with exactly this message; note that --port accepts 1 to 65535 while
// --web-port also accepts 0.
TEST(CtlOptions, Refused) {
  struct Case {
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {{"status", "--port", "0"}, "option --port: '0' is not a number from 1 to 65535"},
      {{"status", "--port", "12x"}, "option --port: '12x' is not a number from 1 to 65535"},
      {{"status", "--port"}, "option --port needs a value"},
      {{"rules", "--password", "qopel"}, "unknown option --password"},
      {{"status", "--json"}, "option --json does not apply to 'status'"},
      {{"log", "--wait", "soon"}, "option --wait: 'soon' is not a number of milliseconds"},
      {{"test", "1", "--state", "hot"}, "option --state: 'hot' is neither alarm nor normal"},
      {{"log", "--follow=yes"}, "option --follow takes no value"},
      {{"box", "127.0.0.9", "--silence", "soon"},
       "option --silence: 'soon' is neither off, default nor a duration such as 30m, 2h or 1d"},
      {{"box", "127.0.0.9", "--web-port", "65536"},
       "option --web-port: '65536' is not a number from 0 to 65535"},
      {{"boxes", "--forget"}, "option --forget does not apply to 'boxes'"},
  };
  for (const Case& c : cases) {
    std::string error;
    // The command word labels each failure.
    EXPECT_FALSE(TCtlOptions::Parse(c.args, error)) << c.args[0];
    EXPECT_EQ(error, c.error) << c.args[0];
  }
}

TEST(RulesXml, RoundTripWithoutDevicePasswords) {
  TRule rule(nullptr);
  // XML special characters and a non-ASCII letter check escaping and UTF-8 in both compact and
  // indented output.
  rule.Name = "Door <relay> & \u00FCber";
  rule.SetActionType(atOut);
  // The cast throws std::bad_cast if the action set by SetActionType is not a TOutAction.
  auto& out = dynamic_cast<TOutAction&>(rule.Action());
  out.IP = "127.0.10.5";
  out.Pass = "s3cret";
  const TRule* const rules[] = {&rule};
  for (const bool indent : {false, true}) {
    const std::string text = RulesXml(rules, indent);
    // rfind from position 0 returns 0 only when the text begins with the declaration.
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>", 0), 0u);
    // The device password is not written out, so the parsed rule comes back with an empty Pass.
    EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
    std::string error;
    const auto back = ParseRulesXml(text, error);
    ASSERT_EQ(back.size(), 1u) << error;
    EXPECT_EQ(back[0]->Name, rule.Name);
    EXPECT_EQ(dynamic_cast<TOutAction&>(back[0]->Action()).IP, "127.0.10.5");
    EXPECT_EQ(dynamic_cast<TOutAction&>(back[0]->Action()).Pass, "");
  }
}

// Both unparsable text and XML without a Rule directly under a Rules root give an empty result and
// a distinct message.
TEST(RulesXml, WhatIsNotARulesFile) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"", "not XML"},
      {"<Rules><Rule>", "not XML"},
      {"<Rules/>", "no Rule element under Rules"},
      {"<Other><Rule/></Other>", "no Rule element under Rules"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_TRUE(ParseRulesXml(c.text, error).empty()) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
}

}  // namespace
}  // namespace korvane
