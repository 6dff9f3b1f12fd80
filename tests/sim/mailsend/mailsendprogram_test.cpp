/*
 * Runs the built mail program against smtpsink, a Python SMTP test server started as a child
 * process. The server prints its port first and stores each received message as a numbered folder
 * of files. MailsendTest writes a non-ASCII subject and body into files and builds the command
 * line. The tests check what arrives, login with a password from the environment, failures against
 * a refusing or absent server, and an e-mail job that sends through the same program.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "childprocess.h"
#include "emailaction.h"
#include "emailjob.h"
#include "eventually.h"
#include "global.h"
#include "scratchfolder.h"

namespace korvane {
namespace {

using testing::ChildProcess;
using testing::Eventually;
using testing::ReadText;
using testing::RunToEnd;
using testing::ScratchFolder;
using testing::WriteText;

// The test SMTP server as a real process; the port is the one it got from the system.
class SmtpSink {
 public:
  // inbox_ is declared before server_, so the folder exists before its path goes into the server's
  // command. port_ is set in the body from the server's first output line; "0" stands in if
  // nothing was read, so later std::stoi calls still get a number.
  explicit SmtpSink(std::vector<std::string> extra = {})
      : server_(Command(inbox_.Path(), std::move(extra))) {
    std::string line;
    EXPECT_TRUE(server_.ReadLine(line)) << "smtpsink did not start";
    port_ = line.empty() ? "0" : line;
  }

  const std::string& Port() const { return port_; }
  // A file of received message `n` (1, 2, ...).
  std::string Received(int n, const std::string& file) const {
    return ReadText(inbox_.File(std::to_string(n) + "/" + file));
  }
  bool HasMessage(int n) const { return std::filesystem::exists(inbox_.File(std::to_string(n))); }

 private:
  static std::vector<std::string> Command(const std::string& inbox,
                                          std::vector<std::string> extra) {
    // The server script is run with /usr/bin/python3, and any extra options follow the inbox
    // folder.
    std::vector<std::string> command = {"/usr/bin/python3", KORVANE_SMTPSINK, "--folder", inbox};
    command.insert(command.end(), extra.begin(), extra.end());
    return command;
  }

  ScratchFolder inbox_;
  ChildProcess server_;
  std::string port_;
};

class MailsendTest : public ::testing::Test {
 protected:
  // Each call rewrites the subject file, ending in CR LF, and the body file. The body goes in as
  // an inline text/plain attachment, and +bcc is passed.
  std::vector<std::string> Command(const std::string& port) {
    WriteText(files_.File("m.sub"), subject_ + "\r\n");
    WriteText(files_.File("m.txt"), body_);
    return {KORVANE_MAILSEND,
            "-smtp",
            "127.0.0.1",
            "-port",
            port,
            "-f",
            "Korvane <korvane@example.com>",
            "-t",
            "ops@example.com, duty@example.com",
            "-cc",
            "boss@example.com",
            "+bcc",
            "-cs",
            "UTF-8",
            "-subject-file",
            files_.File("m.sub"),
            "-attach",
            files_.File("m.txt") + ",text/plain,i"};
  }

  ScratchFolder files_;
  // The subject is long and non-ASCII, so it is sent as more than one encoded word. The body mixes
  // CR LF line ends with non-ASCII characters.
  const std::string subject_ = "Alarm: teplota 25 °C na čidle 3 překročila mez, zkontrolujte";
  const std::string body_ = "Řádek 1\r\nLine 2 ✓\r\n";
};

TEST_F(MailsendTest, DeliversTheEncodedSubjectAndTheUtf8Body) {
  SmtpSink sink;
  const testing::RunResult run = RunToEnd(Command(sink.Port()));
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  ASSERT_TRUE(sink.HasMessage(1));
  EXPECT_EQ(sink.Received(1, "subject"), subject_);
  EXPECT_EQ(sink.Received(1, "body"), body_);
  // The sender is given with a display name, and the server records only the bare address.
  // Recipients arrive as the two To addresses followed by the Cc address.
  EXPECT_EQ(sink.Received(1, "from"), "korvane@example.com");
  EXPECT_EQ(sink.Received(1, "rcpt"), "ops@example.com\nduty@example.com\nboss@example.com\n");
  const std::string raw = sink.Received(1, "raw");
  EXPECT_NE(raw.find("\r\nMessage-ID: <"), std::string::npos);
  EXPECT_EQ(raw.substr(0, 6), "Date: ");
  // Every byte of the raw message must be below 0x80. That is possible only because the subject is
  // encoded and the body is base64.
  for (const char c : raw) {
    ASSERT_LT(static_cast<unsigned char>(c), 0x80) << "raw message must be 7-bit";
  }
}

TEST_F(MailsendTest, LogsInWithThePasswordFromTheEnvironment) {
  SmtpSink sink({"--user", "operator", "--password", "s3cr3t pw"});
  std::vector<std::string> command = Command(sink.Port());
  command.insert(command.end(), {"-auth", "-user", "operator"});
  // The password is passed only in the environment variable. With the wrong one the program fails,
  // reports the failing server and port on its error output, and the server stores nothing.
  const testing::RunResult wrong = RunToEnd(command, {"KORVANE_SMTP_PASS=guess"});
  EXPECT_NE(wrong.ExitCode, 0);
  EXPECT_NE(wrong.Err.find("mailsend: sending to 127.0.0.1:" + sink.Port() + " failed: "),
            std::string::npos)
      << wrong.Err;
  EXPECT_FALSE(sink.HasMessage(1));
  // Asked for TLS, a server without STARTTLS gets neither the login nor the mail.
  std::vector<std::string> withTls = command;
  withTls.push_back("-starttls");
  const testing::RunResult plain = RunToEnd(withTls, {"KORVANE_SMTP_PASS=s3cr3t pw"});
  EXPECT_NE(plain.ExitCode, 0);
  EXPECT_FALSE(sink.HasMessage(1));
  const testing::RunResult right = RunToEnd(command, {"KORVANE_SMTP_PASS=s3cr3t pw"});
  ASSERT_EQ(right.ExitCode, 0) << right.Err;
  EXPECT_EQ(sink.Received(1, "body"), body_);
}

TEST_F(MailsendTest, ReportsARefusingOrMissingServer) {
  SmtpSink refusing({"--refuse-rcpt"});
  const testing::RunResult refused = RunToEnd(Command(refusing.Port()));
  EXPECT_NE(refused.ExitCode, 0);
  EXPECT_NE(refused.Err.find("failed: "), std::string::npos) << refused.Err;

  // The sink in the inner block is destroyed at its end, and its port is kept. Sending to that
  // port must fail within five seconds and name the server and port.
  std::string closedPort;
  {
    SmtpSink gone;
    closedPort = gone.Port();
  }
  const auto start = std::chrono::steady_clock::now();
  const testing::RunResult unreachable = RunToEnd(Command(closedPort));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_NE(unreachable.ExitCode, 0);
  EXPECT_NE(unreachable.Err.find("sending to 127.0.0.1:" + closedPort + " failed: "),
            std::string::npos)
      << unreachable.Err;
}

// The e-mail action's way out as a whole: message files, script, mail program, server.
TEST(EmailJobWithMailsend, MailArrivesAndTheMessageFilesAreGone) {
  // The password contains a quote and a dollar sign, and mail only arrives if it reaches the
  // server unchanged through the job's script.
  SmtpSink sink({"--user", "operator", "--password", "it's $ecret"});
  ScratchFolder service;
  // The program is linked into the service folder under the name whose log file the test reads
  // below.
  std::filesystem::create_symlink(KORVANE_MAILSEND, service.File("mailsend1.15b5"));
  TGlobal global;
  global.SmtpServer = "127.0.0.1";
  global.SmtpPort = std::stoi(sink.Port());
  global.SmtpFrom = "korvane@example.com";
  global.SmtpAuth = 1;
  global.SmtpUser = "operator";
  global.SmtpPass = "it's $ecret";
  TEmailAction action(nullptr);
  action.To = "ops@example.com";
  // The Bcc address has spaces around it, and it arrives trimmed after the To address.
  action.Bcc = " audit@example.com ";
  TEmailJob job(global, action, "Boiler room", service.Path());
  // Sending works in the background after Send returns 0, so the test waits until the subject file
  // is gone. The body's LF line ends arrive as CR LF, with a final CR LF added.
  ASSERT_EQ(job.Send("Teplota 25 °C", "Senzor 1: 25 °C\nKonec"), 0);
  ASSERT_TRUE(Eventually([&] { return !std::filesystem::exists(job.BasePath() + ".sub"); }));
  ASSERT_TRUE(sink.HasMessage(1)) << ReadText(service.File("mailsend1.15b5.log"));
  EXPECT_EQ(sink.Received(1, "subject"), "Teplota 25 °C");
  EXPECT_EQ(sink.Received(1, "body"), "Senzor 1: 25 °C\r\nKonec\r\n");
  EXPECT_EQ(sink.Received(1, "rcpt"), "ops@example.com\naudit@example.com\n");
  const std::string log = ReadText(service.File("mailsend1.15b5.log"));
  EXPECT_NE(log.find(": Rule Boiler room: Send e-mail to ops@example.com\n"), std::string::npos)
      << log;
  // Only two entries are left in the folder: the program's link and its log. Every message file
  // has been removed.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(service.Path()),
                          std::filesystem::directory_iterator()),
            2);  // the mail program and its log
}

}  // namespace
}  // namespace korvane
