/*
 * Tests SendToNumbers, which calls the given send function once for each of an SMS action's three
 * numbers that is not blank, in order, and passes each failure and the no-number case to the given
 * log function. Numbers made only of spaces or tabs are skipped, but the numbers it does use go
 * out untrimmed, e.g. " +420 1 ". A failure of one number does not stop the later ones, and the
 * result tells whether there was no number, all sends succeeded or some failed.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "localsmsaction.h"
#include "smsnumbers.h"

namespace korvane {
namespace {

TEST(SendToNumbers, TriesEveryUsedNumberInOrderAndLogsEachFailure) {
  struct Case {
    const char* numbers[3];
    const char* failing;  // the number whose send fails, or ""
    std::vector<std::string> sent;
    std::vector<std::string> logged;
    TSmsNumbersResult result;
  } cases[] = {
      {{"", " ", "\t "}, "", {}, {"No targed number is set"}, TSmsNumbersResult::NoNumber},
      {{" +420 1 ", "", "3"}, "", {" +420 1 ", "3"}, {}, TSmsNumbersResult::AllSent},
      {{"1", "2", "3"},
       "1",
       {"1", "2", "3"},
       {"Sending SMS to number 1 failed"},
       TSmsNumbersResult::SomeFailed},
  };
  for (const auto& c : cases) {
    TLocalSMSAction action(nullptr);
    action.Number1 = c.numbers[0];
    action.Number2 = c.numbers[1];
    action.Number3 = c.numbers[2];
    std::vector<std::string> sent;
    std::vector<std::string> logged;
    const TSmsNumbersResult result = SendToNumbers(
        action, "text",
        [&](const std::string& number, const std::string& text) {
          EXPECT_EQ(text, "text");
          sent.push_back(number);
          // The send callback returns -1 for the number chosen to fail and 0 for success; the
          // texts of every call are also checked.
          return number == c.failing ? -1 : 0;
        },
        [&](const std::string& line) { logged.push_back(line); });
    EXPECT_EQ(result, c.result) << c.numbers[0];
    EXPECT_EQ(sent, c.sent) << c.numbers[0];
    EXPECT_EQ(logged, c.logged) << c.numbers[0];
  }
}

}  // namespace
}  // namespace korvane
