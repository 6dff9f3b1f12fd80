/*
 * Tests how commands are split into arguments and how programs are started. SplitArguments is
 * checked against quoting and backslash cases. RunProgramTest then runs the recorder program named
 * by KORVANE_ARGV_RECORDER, passing the record path in KORVANE_RECORD, waits for the record file
 * and splits it into argv. The recorder's side files show whether a shell interpreted the
 * arguments, which descriptors reached the child, whether its standard input was empty and whether
 * the extra environment overrode the caller's. Further tests cover failing launches and
 * SpawnProgram reaping its child.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commandline.h"
#include "eventually.h"
#include "runprogram.h"
#include "scratchfolder.h"

namespace korvane {
namespace {

using testing::Eventually;
using testing::ReadText;
using testing::ScratchFolder;

TEST(SplitArguments, FollowsTheQuoteRulesAndExpandsNothing) {
  // Inside double quotes a backslash escapes only a quote or a backslash, so \n stays two
  // characters. Single quotes keep everything, quoted parts join the text next to them, an
  // unclosed quote runs to the end, and a newline splits like a space.
  struct Case {
    const char* text;
    std::vector<std::string> expected;
  } cases[] = {
      {"", {}},
      {"   \t ", {}},
      {"-x 1", {"-x", "1"}},
      {"  a   b  ", {"a", "b"}},
      {"\"two words\" three", {"two words", "three"}},
      {"'single \"kept\"' x", {"single \"kept\"", "x"}},
      {"\"say \\\"hi\\\" \\\\ \\n\"", {"say \"hi\" \\ \\n"}},
      {"a\"b c\"d", {"ab cd"}},
      {"\"\" ''", {"", ""}},
      {"C:\\Tools\\a.exe", {"C:\\Tools\\a.exe"}},
      {"'$(touch x)' `id` a;b $HOME *", {"$(touch x)", "`id`", "a;b", "$HOME", "*"}},
      {"\"open to the end", {"open to the end"}},
      {"'open", {"open"}},
      {"line\none", {"line", "one"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SplitArguments(c.text), c.expected) << c.text;
  }
}

class RunProgramTest : public ::testing::Test {
 protected:
  // Each test gets its own record path, handed to the recorder through the environment.
  void SetUp() override {
    record_ = folder_.File("record");
    ::setenv("KORVANE_RECORD", record_.c_str(), 1);
  }
  void TearDown() override { ::unsetenv("KORVANE_RECORD"); }

  // Runs the recorder and returns the argv it saw.
  std::vector<std::string> Run(const std::string& parameters,
                               const std::vector<std::string>& environment = {}) {
    EXPECT_TRUE(RunProgram(KORVANE_ARGV_RECORDER, parameters, true, environment));
    // The record file may appear only after RunProgram returns, so the test polls for it.
    EXPECT_TRUE(Eventually([&] { return ::access(record_.c_str(), F_OK) == 0; }));
    const std::string raw = ReadText(record_);
    std::vector<std::string> argv;
    // The recorder writes each argument followed by a zero byte, so splitting at each zero gives
    // argv, with the program path first.
    for (size_t start = 0; start < raw.size();) {
      const size_t end = raw.find('\0', start);
      argv.push_back(raw.substr(start, end - start));
      start = end + 1;
    }
    return argv;
  }

  ScratchFolder folder_;
  std::string record_;
};

TEST_F(RunProgramTest, ArgumentsArriveVerbatimAndNoShellRuns) {
  const std::string marker = folder_.File("pwned");
  const std::string parameters = "\"with space\" 'semi;colon' \"$(touch " + marker + ")\" `touch " +
                                 marker + "` ; touch " + marker + " && x|y";
  // Backticks and semicolons only split at spaces, so "`touch" and marker + "`" arrive as two
  // separate arguments.
  const std::vector<std::string> expected = {KORVANE_ARGV_RECORDER,
                                             "with space",
                                             "semi;colon",
                                             "$(touch " + marker + ")",
                                             "`touch",
                                             marker + "`",
                                             ";",
                                             "touch",
                                             marker,
                                             "&&",
                                             "x|y"};
  EXPECT_EQ(Run(parameters), expected);
  EXPECT_NE(::access(marker.c_str(), F_OK), 0) << "something ran a shell";
}

TEST_F(RunProgramTest, NoDescriptorLeaksAndStandardInputIsEmpty) {
  // One descriptor without close-on-exec, as a careless library might leave it.
  const int leaky = ::open("/dev/null", O_RDONLY);
  // The recorder's list must still show only descriptors 0, 1 and 2, although this one stays open
  // during the run.
  ASSERT_GT(leaky, 2);
  Run("");
  ::close(leaky);
  EXPECT_EQ(ReadText(record_ + ".fds"), "0\n1\n2\n");
  EXPECT_EQ(ReadText(record_ + ".in"), "");
}

TEST_F(RunProgramTest, ExtraEnvironmentReachesTheChildAndReplacesTheCallers) {
  ::setenv("KORVANE_SMTP_PASS", "inherited", 1);
  // The extra entry must win over the inherited value of the same name, and the value keeps its
  // space.
  Run("", {"KORVANE_SMTP_PASS=s3cret w0rd"});
  ::unsetenv("KORVANE_SMTP_PASS");
  EXPECT_EQ(ReadText(record_ + ".env"), "s3cret w0rd");
}

TEST(RunProgram, FailsForAMissingOrNonExecutableProgram) {
  ScratchFolder folder;
  const std::string plain = folder.File("not-executable");
  testing::WriteText(plain, "#!/bin/sh\n");
  ::chmod(plain.c_str(), 0600);
  // An empty path, a missing file, a file without execute permission and a folder must each make
  // RunProgram return false.
  for (const std::string& program : {std::string(), folder.File("missing"), plain, folder.Path()}) {
    EXPECT_FALSE(RunProgram(program, "-x 1", false)) << program;
  }
}

TEST(SpawnProgram, LeavesNoZombie) {
  // The test never waits on the pid itself, so the child can only disappear if the code under test
  // reaps it.
  const pid_t pid = SpawnProgram("/bin/true", "");
  ASSERT_GT(pid, 0);
  // A zombie still answers kill(pid, 0); only a reaped process is gone.
  EXPECT_TRUE(Eventually([pid] { return ::kill(pid, 0) != 0 && errno == ESRCH; }));
}

}  // namespace
}  // namespace korvane
