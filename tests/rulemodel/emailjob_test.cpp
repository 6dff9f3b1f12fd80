/*
 * Tests TEmailJob, which turns SMTP settings and an e-mail action into a mailer argument list,
 * writes a message's subject and body files and a shell script into a service folder, and starts
 * that script to run the mailer. The fixture links the argv recorder under the mailer's name
 * inside a folder whose own name holds shell syntax. KORVANE_RECORD points the recorder at a file
 * for its NUL-separated argv, and the password it received reaches a sibling "mailer.env". Tests
 * compare the recorded argv with MailerArguments and check file modes, collision names, cleanup
 * and that no injected command ran.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commandline.h"
#include "emailaction.h"
#include "emailjob.h"
#include "eventually.h"
#include "global.h"
#include "scratchfolder.h"

namespace korvane {
namespace {

using testing::Eventually;
using testing::ReadText;
using testing::ScratchFolder;
using testing::WriteText;

// Only the auth and STARTTLS flags vary between callers; the password holds a blank, a dollar sign
// and single quotes, so it must survive any quoting unchanged.
TGlobal SmtpSettings(int32_t auth, int32_t starttls) {
  TGlobal global;
  global.SmtpServer = "127.0.0.1";
  global.SmtpPort = 2525;
  global.SmtpFrom = "korvane@example.com";
  global.SmtpAuth = auth;
  global.SmtpStarttls = starttls;
  global.SmtpUser = "operator";
  global.SmtpPass = "pa$$ 'word'";
  return global;
}

// Cc and Bcc are trimmed of blanks and passed after "-cc"/"-bcc", while an empty or all-blank
// value becomes "+cc"/"+bcc" (third case: "  " gives "+cc"); "-auth", "-starttls" and "-user"
// follow "-cs UTF-8" only when their flags are set, and no case expects a password argument.
TEST(TEmailJob, MailerArgumentsFollowTheSettings) {
  struct Case {
    int32_t auth;
    int32_t starttls;
    const char* cc;
    const char* bcc;
    std::vector<std::string> middle;  // between "-t TO" and "-subject-file"
  } cases[] = {
      {0, 1, "", " boss@example.com ", {"+cc", "-bcc", "boss@example.com", "-cs", "UTF-8"}},
      {1,
       0,
       " a@x, b@y ",
       "",
       {"-cc", "a@x, b@y", "+bcc", "-cs", "UTF-8", "-auth", "-user", "operator"}},
      {1, 1, "  ", "", {"+cc", "+bcc", "-cs", "UTF-8", "-auth", "-starttls", "-user", "operator"}},
  };
  for (const auto& c : cases) {
    TEmailAction action(nullptr);
    // The expected list keeps "%IP%" as written, so MailerArguments passes To through without
    // substitution.
    action.To = "%IP% ops@example.com";
    action.Cc = c.cc;
    action.Bcc = c.bcc;
    TEmailJob job(SmtpSettings(c.auth, c.starttls), action, "rule", "/opt/korvane");
    std::vector<std::string> expected = {
        "-smtp", "127.0.0.1",           "-port", "2525",
        "-f",    "korvane@example.com", "-t",    "%IP% ops@example.com"};
    expected.insert(expected.end(), c.middle.begin(), c.middle.end());
    // Every case ends with the subject file and the body as an attachment in the form
    // "path,text/plain,i".
    expected.insert(expected.end(),
                    {"-subject-file", "/d/e.sub", "-attach", "/d/e.txt,text/plain,i"});
    // The streamed flags identify the failing case.
    EXPECT_EQ(job.MailerArguments("/d/e.sub", "/d/e.txt"), expected) << c.auth << c.starttls;
  }
}

// A service folder whose "mail program" is the recorder, so the script's whole run is seen.
class EmailScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder name itself is hostile: a quote, a blank and a command substitution.
    serviceDir_ = service_.File("svc 'q' $(touch x)");
    std::filesystem::create_directory(serviceDir_);
    // The script runs "mailsend1.15b5" from the service folder, so this link makes the recorder
    // stand in as the mailer and log every argument it gets.
    std::filesystem::create_symlink(KORVANE_ARGV_RECORDER, serviceDir_ + "/mailsend1.15b5");
    ::setenv("KORVANE_RECORD", (records_.File("mailer")).c_str(), 1);
  }
  // Clearing the variable keeps later tests from writing into this fixture's record folder.
  void TearDown() override { ::unsetenv("KORVANE_RECORD"); }

  std::vector<std::string> RecordedArgv() {
    const std::string raw = ReadText(records_.File("mailer"));
    std::vector<std::string> argv;
    // Each argument is expected to end in a NUL; for "a\0b\0" the loop takes "a", moves to 2,
    // takes "b", moves to 4 and stops at the size.
    for (size_t start = 0; start < raw.size(); start = raw.find('\0', start) + 1) {
      argv.push_back(raw.substr(start, raw.find('\0', start) - start));
    }
    return argv;
  }

  // Sorting makes the result comparable to fixed lists regardless of directory order.
  std::vector<std::string> FilesLeft() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(serviceDir_)) {
      names.push_back(entry.path().filename());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  ScratchFolder service_;
  ScratchFolder records_;
  std::string serviceDir_;
};

// With suffix -5 the files are named "email_-5.*"; only the script is executable (0700), the body
// is 0600, and the script contains neither the password nor a "-pass" option.
TEST_F(EmailScriptTest, WritesTheMessageFilesAndAPrivateScriptWithoutThePassword) {
  TEmailAction action(nullptr);
  action.To = "ops@example.com";
  TGlobal global = SmtpSettings(1, 1);
  TEmailJob job(global, action, "Rule 1", serviceDir_);
  const std::string subject = "Teplota 25 °C";
  ASSERT_EQ(job.Write(subject, "line 1\nline 2\r\n\nlast", std::chrono::system_clock::now(), -5),
            0);
  EXPECT_EQ(job.BasePath(), serviceDir_ + "/email_-5");
  EXPECT_EQ(ReadText(job.BasePath() + ".sub"), subject + "\r\n");
  EXPECT_EQ(ReadText(job.BasePath() + ".txt"), "line 1\r\nline 2\r\n\r\nlast\r\n");
  struct stat st {};
  ASSERT_EQ(::stat(job.ScriptPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((job.BasePath() + ".txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string script = ReadText(job.ScriptPath());
  EXPECT_EQ(script.find(global.SmtpPass), std::string::npos);
  EXPECT_EQ(script.find("-pass"), std::string::npos);
}

// Each hostile string goes into every field at once, and each pass starts the script and checks
// the mailer's argv, the password's route, the files left and the log.
TEST_F(EmailScriptTest, HostileValuesReachTheMailerVerbatimAndNothingElseRuns) {
  const std::string marker = records_.File("pwned");
  const std::string attacks[] = {"$(touch " + marker + ")",    "`touch " + marker + "`",
                                 "'; touch " + marker + "; '", "\"; touch " + marker + "; \"",
                                 "a\ntouch " + marker + "\n",  "\\' \\\" %s \\n"};
  for (const std::string& attack : attacks) {
    TEmailAction action(nullptr);
    action.To = "to " + attack;
    action.Cc = "cc " + attack;
    action.Bcc = "bcc " + attack;
    TGlobal global = SmtpSettings(1, 0);
    global.SmtpServer = "server " + attack;
    global.SmtpFrom = "from " + attack;
    global.SmtpUser = "user " + attack;
    global.SmtpPass = "pass " + attack;
    TEmailJob job(global, action, "rule " + attack, serviceDir_);
    ::unlink(records_.File("mailer").c_str());
    ASSERT_EQ(
        job.Write("subject " + attack, "body " + attack, std::chrono::system_clock::now(), 42), 0);
    ASSERT_EQ(job.Start(), 0);
    const std::string sub = job.BasePath() + ".sub";
    // The .sub file disappearing marks the script's cleanup, which happens after the mailer has
    // run, so the records can be read safely from here on.
    ASSERT_TRUE(Eventually([&] { return ::access(sub.c_str(), F_OK) != 0; })) << attack;

    // argv[0] carries the hostile folder name, so the mailer path must also arrive intact.
    std::vector<std::string> expected = {serviceDir_ + "/mailsend1.15b5"};
    for (const std::string& a : job.MailerArguments(sub, job.BasePath() + ".txt")) {
      expected.push_back(a);
    }
    const std::vector<std::string> argv = RecordedArgv();
    EXPECT_EQ(argv, expected) << attack;
    for (const std::string& argument : argv) {
      EXPECT_EQ(argument.find(global.SmtpPass), std::string::npos) << argument;
    }
    // The password reaches the mailer only through its environment, which the recorder saved to
    // "mailer.env".
    EXPECT_EQ(ReadText(records_.File("mailer.env")), global.SmtpPass) << attack;
    EXPECT_EQ(::access(marker.c_str(), F_OK), -1) << attack;
    // The script and both message files are removed; only the mailer link and its log remain.
    EXPECT_EQ(FilesLeft(), (std::vector<std::string>{"mailsend1.15b5", "mailsend1.15b5.log"}))
        << attack;
    const std::string log = ReadText(serviceDir_ + "/mailsend1.15b5.log");
    // The log holds the rule name and the To value raw, followed by the recorder's own output.
    EXPECT_NE(
        log.find(": Rule rule " + attack + ": Send e-mail to to " + attack + "\nrecorder ran\n"),
        std::string::npos)
        << attack << "\n"
        << log;
    // Removing the log gives the next pass a clean search and an exact FilesLeft.
    std::filesystem::remove(serviceDir_ + "/mailsend1.15b5.log");
  }
}

// Two jobs with the same time and suffix must not share files: the second takes "email_7_1".
TEST_F(EmailScriptTest, MessagesOfOneTickGetTheirOwnFiles) {
  TEmailAction action(nullptr);
  action.To = "ops@example.com";
  TEmailJob first(SmtpSettings(0, 0), action, "r", serviceDir_);
  TEmailJob second(SmtpSettings(0, 0), action, "r", serviceDir_);
  const auto now = std::chrono::system_clock::now();
  ASSERT_EQ(first.Write("one", "1", now, 7), 0);
  ASSERT_EQ(second.Write("two", "2", now, 7), 0);
  EXPECT_EQ(first.BasePath(), serviceDir_ + "/email_7");
  EXPECT_EQ(second.BasePath(), serviceDir_ + "/email_7_1");
  EXPECT_EQ(ReadText(first.BasePath() + ".sub"), "one\r\n");
  EXPECT_EQ(ReadText(second.BasePath() + ".sub"), "two\r\n");
  // Without SMTP login the mailer gets no password at all.
  ASSERT_EQ(second.Start(), 0);
  // access returns nonzero once the second message's .sub is gone.
  ASSERT_TRUE(Eventually([&] { return ::access((second.BasePath() + ".sub").c_str(), F_OK); }));
  EXPECT_EQ(ReadText(records_.File("mailer.env")), "(unset)");
  // Running the second job leaves the first job's files alone.
  EXPECT_EQ(::access((first.BasePath() + ".sub").c_str(), F_OK), 0) << "first message untouched";
}

// A file or link placed under a message's name is never written through: the name counts
// as taken, and nothing of the attempt is left behind.
TEST_F(EmailScriptTest, PlacedFilesUnderTheNameAreNeverWrittenThrough) {
  const std::string victim = records_.File("victim");
  WriteText(victim, "keep me");
  // A hard link under the .txt name and a symlink under the .sh name make both candidates count as
  // taken, so Write moves on to "email_9_2" and leaves no .sub or .txt for either skipped name.
  ASSERT_EQ(::link(victim.c_str(), (serviceDir_ + "/email_9.txt").c_str()), 0);
  ASSERT_EQ(::symlink(victim.c_str(), (serviceDir_ + "/email_9_1.sh").c_str()), 0);
  TEmailAction action(nullptr);
  action.To = "ops@example.com";
  TEmailJob job(SmtpSettings(0, 0), action, "r", serviceDir_);
  ASSERT_EQ(job.Write("subject", "body", std::chrono::system_clock::now(), 9), 0);
  EXPECT_EQ(job.BasePath(), serviceDir_ + "/email_9_2");
  EXPECT_EQ(ReadText(victim), "keep me");
  EXPECT_EQ(FilesLeft(),
            (std::vector<std::string>{"email_9.txt", "email_9_1.sh", "email_9_2.sh",
                                      "email_9_2.sub", "email_9_2.txt", "mailsend1.15b5"}));
}

// A folder that does not exist makes Send return -1.
TEST(TEmailJob, FailsWhenTheFolderCannotTakeTheFiles) {
  TEmailAction action(nullptr);
  TEmailJob job(SmtpSettings(0, 0), action, "r", "/nonexistent/folder");
  EXPECT_EQ(job.Send("s", "b"), -1);
}

// The result is one single-quoted word: each ' becomes '\'' and NUL bytes are dropped, and the
// empty string becomes ''.
TEST(ShellQuote, MakesOneLiteralWord) {
  EXPECT_EQ(ShellQuote(""), "''");
  EXPECT_EQ(ShellQuote("it's $HOME"), "'it'\\''s $HOME'");
  EXPECT_EQ(ShellQuote(std::string("a\0b", 3)), "'ab'");
}

}  // namespace
}  // namespace korvane
