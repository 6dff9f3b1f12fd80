// The start type through systemctl, with a scripted systemctl in its place: no test needs a
// running service manager.
#include "systemctlstarttype.h"

#include <QTest>
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "scratchfolder.h"

namespace korvane::testing {
namespace {

// A systemctl that records its arguments and answers with `output` on standard output,
// `errors` on standard error and the exit code `exitCode`.
class ScriptedSystemctl {
 public:
  // The script appends its arguments to the calls file on each run. Cases write "\\n", so the
  // script holds printf '...\n', and printf prints the newline.
  ScriptedSystemctl(const std::string& output, const std::string& errors, int exitCode) {
    WriteText(program_, "#!/bin/sh\necho \"$@\" >> '" + calls_ + "'\nprintf '" + output +
                            "'\nprintf '" + errors + "' >&2\nexit " + std::to_string(exitCode) +
                            "\n");
    // owner_all replaces the file's permissions with read, write and execute for the owner, so the
    // file can run as a program.
    std::filesystem::permissions(program_, std::filesystem::perms::owner_all);
  }
  QString Program() const { return QString::fromStdString(program_); }
  std::string Calls() const { return ReadText(calls_); }

 private:
  // folder_ is declared first because members are built in declaration order, and the two paths
  // below call File on it.
  ScratchFolder folder_;
  std::string program_ = folder_.File("systemctl");
  std::string calls_ = folder_.File("calls");
};

// Asks and runs the event loop until the answer is there.
TStartType::Kind QueryNow(TStartType& startType) {
  std::optional<TStartType::Kind> answer;
  startType.Query([&](TStartType::Kind kind) { answer = kind; });
  // The answer must come later from the event loop, never inside Query.
  EXPECT_FALSE(answer) << "answered inside the call";
  EXPECT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 10000));
  // When no answer arrives within 10 s, the result is kUnknown, after the failed expectation.
  return answer.value_or(TStartType::kUnknown);
}

TEST(SystemctlStartType, ReadsTheUnitsEnablement) {
  struct Case {
    const char* output;
    const char* errors;
    int exitCode;
    TStartType::Kind kind;
  };
  // Only "enabled" and "disabled" give a known kind. "disabled" exits with 1 and still maps to
  // kManual, so the exit code alone does not settle the kind.
  const Case cases[] = {
      {"enabled\\n", "", 0, TStartType::kAutomatic},
      {"disabled\\n", "", 1, TStartType::kManual},  // is-enabled fails for a disabled unit
      {"static\\n", "", 0, TStartType::kUnknown},
      {"masked\\n", "", 1, TStartType::kUnknown},
      {"enabled-runtime\\n", "", 0, TStartType::kUnknown},
      {"", "Failed to get unit file state for Korvane2_Service.service: No such file", 1,
       TStartType::kUnknown},
  };
  for (const Case& c : cases) {
    ScriptedSystemctl systemctl(c.output, c.errors, c.exitCode);
    TSystemctlStartType startType(systemctl.Program());
    EXPECT_EQ(QueryNow(startType), c.kind) << c.output << c.errors;
    // Each case gets a new script and calls file, so this call is the only one recorded.
    EXPECT_EQ(systemctl.Calls(), "is-enabled Korvane2_Service.service\n");
  }
  // A systemctl that cannot be started also yields kUnknown.
  TSystemctlStartType missing(QStringLiteral("/nonexistent/systemctl"));
  EXPECT_EQ(QueryNow(missing), TStartType::kUnknown);
}

TEST(SystemctlStartType, ChangesReportTheirOutcomeLater) {
  struct Case {
    bool automatic;
    const char* errors;
    int exitCode;
    TStartType::Outcome outcome;
  };
  // The three failures all exit with 1; the error text is what separates NotAllowed from Failed.
  const Case cases[] = {
      {true, "Created symlink ...", 0, TStartType::Outcome::Changed},
      {false, "Removed ...", 0, TStartType::Outcome::Changed},
      {true, "Failed to enable unit: Access denied", 1, TStartType::Outcome::NotAllowed},
      {false, "Failed to disable unit: Interactive authentication required.", 1,
       TStartType::Outcome::NotAllowed},
      {true, "Failed to enable unit: Unit file Korvane2_Service.service is masked.", 1,
       TStartType::Outcome::Failed},
  };
  for (const Case& c : cases) {
    ScriptedSystemctl systemctl("", c.errors, c.exitCode);
    TSystemctlStartType startType(systemctl.Program());
    std::optional<TStartType::Outcome> outcome;
    QString message;
    startType.Change(c.automatic, [&](TStartType::Outcome o, const QString& m) {
      outcome = o;
      message = m;
    });
    EXPECT_FALSE(outcome) << "never inside the call";
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, 10000)) << c.errors;
    EXPECT_EQ(*outcome, c.outcome) << c.errors;
    EXPECT_EQ(systemctl.Calls(),
              std::string(c.automatic ? "enable" : "disable") + " Korvane2_Service.service\n");
    // Only a Failed outcome is checked for its message, which must equal standard error exactly;
    // the script prints it without a trailing newline.
    if (c.outcome == TStartType::Outcome::Failed) {
      EXPECT_EQ(message.toStdString(), c.errors);
    }
  }
}

// A program that cannot start yields Failed, not NotAllowed.
TEST(SystemctlStartType, AMissingSystemctlIsAFailure) {
  TSystemctlStartType startType(QStringLiteral("/nonexistent/systemctl"));
  std::optional<TStartType::Outcome> outcome;
  startType.Change(true, [&](TStartType::Outcome o, const QString&) { outcome = o; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, 10000));
  EXPECT_EQ(*outcome, TStartType::Outcome::Failed);
}

}  // namespace
}  // namespace korvane::testing
